#include "tarvo_core/networking/grpc.hpp"

#include <grpcpp/grpcpp.h>

#include <absl/synchronization/mutex.h>
#include <grpc/support/log.h>

#include <algorithm>
#include <mutex>

#include "exits/interrupt.hpp"
#include "tarvo_core/logging/logger.hpp"
#include "tarvo_core/networking/network_util.hpp"

// Bounds of the static initialisers of gRPC and the libraries under it that
// the link of tarvo sets aside (cmake/grpc_deferred_init.ld); absent, both
// are null, and those initialisers ran before main as usual.
extern "C" {
[[gnu::weak]] extern void (*const tarvo_grpc_init_start[])();
[[gnu::weak]] extern void (*const tarvo_grpc_init_end[])();
}

namespace tarvo_core::networking::grpc {
namespace {

void run_set_aside_initialisers() {
    if (tarvo_grpc_init_start == nullptr || tarvo_grpc_init_end == nullptr) return;
    for (auto* initialiser = tarvo_grpc_init_start; initialiser != tarvo_grpc_init_end; ++initialiser) (*initialiser)();
}

extern "C" void to_debug_log(gpr_log_func_args* args) {
    logging::logger::get_logger("tarvo_core.networking.grpc").debug(args->message != nullptr ? args->message : "");
}

}  // namespace

void prepare_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        run_set_aside_initialisers();
        gpr_set_log_function(to_debug_log);
        absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    });
}

std::shared_ptr<::grpc::Channel> open_channel(std::string_view address) {
    const network_util::Address parsed = network_util::parse_address(address);
    prepare_library();
    ::grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    // gRPC takes this as the least time a connection attempt may take too, so
    // it stays at a few seconds: a loaded machine can need more than 100 ms
    // for the handshake, and a call would then fail at once as unreachable.
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 5000);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
    args.SetInt(GRPC_ARG_MAX_RECEIVE_MESSAGE_LENGTH, -1);
    args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
    return ::grpc::CreateCustomChannel(parsed.text(), ::grpc::InsecureChannelCredentials(), args);
}

bool is_channel_available(std::string_view address, std::chrono::milliseconds timeout) {
    const auto channel = open_channel(address);
    const auto deadline = std::chrono::system_clock::now() + timeout;
    grpc_connectivity_state state = channel->GetState(/*try_to_connect=*/true);
    for (;;) {
        if (state == GRPC_CHANNEL_READY) return true;
        if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) return false;
        exits::check_interrupt();
        const auto now = std::chrono::system_clock::now();
        if (now >= deadline) return false;
        // Short slices, so Ctrl-C is noticed while a silent peer keeps us waiting.
        channel->WaitForStateChange(state, std::min(deadline, now + std::chrono::milliseconds(50)));
        state = channel->GetState(/*try_to_connect=*/true);
    }
}

}  // namespace tarvo_core::networking::grpc
