#pragma once

namespace tarvo_api::controller::job_status_enum {

// What a training job reports to the job controller.
enum class JobStatusEnum { STARTING, STARTED, DONE, FAILED };

// "STARTING", "STARTED", "DONE" or "FAILED": the status on the wire.
const char* name(JobStatusEnum status);

}  // namespace tarvo_api::controller::job_status_enum
