// The words for a failure reason (engine/UploadFailure.h) that the panel hands its host.
#pragma once

#include "engine/UploadFailure.h"
#include "framework/String.h"

// The reason's short text; for another server status, with the status. Empty for UPFAIL_NONE.
CString FailureText(const UploadFailureCause& cause);
