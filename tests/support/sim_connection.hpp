#pragma once

// A connection to a serving simulator, made while it serves, that tells when
// the simulator has stopped: it is dropped. Probing the simulator's port
// after the stop would ask whatever program has taken the port since, which
// on a shared machine any may. Header only: the unit tests link gRPC, the
// helpers' library does not.
//
//   tarvo_test::SimConnection connection(address);
//   ASSERT_TRUE(connection.made());
//   server.stop();
//   EXPECT_TRUE(connection.dropped());

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <string>

#include "tarvo_core/networking/grpc.hpp"

namespace tarvo_test {

class SimConnection {
public:
    // Connects to the simulator at "host:port", waiting up to a minute.
    explicit SimConnection(const std::string& address)
        : m_channel(tarvo_core::networking::grpc::open_channel(address)),
          m_made(m_channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::minutes(1))) {}

    bool made() const { return m_made; }

    // Whether the simulator has dropped the connection, waiting up to a minute
    // for it. The channel never connects again, so nothing else is asked.
    bool dropped() const {
        const auto deadline = std::chrono::system_clock::now() + std::chrono::minutes(1);
        grpc_connectivity_state state = m_channel->GetState(/*try_to_connect=*/false);
        while (state == GRPC_CHANNEL_READY && m_channel->WaitForStateChange(state, deadline))
            state = m_channel->GetState(/*try_to_connect=*/false);
        return state != GRPC_CHANNEL_READY;
    }

private:
    std::shared_ptr<::grpc::Channel> m_channel;
    bool m_made;
};

}  // namespace tarvo_test
