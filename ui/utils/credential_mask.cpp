// The core's credential masking, compiled into the app as well (the host
// does the same), so every log line of the UI masks exactly as the core's
// do. Include "frame/credential_mask.h" to use it.
#include "frame/credential_mask.cpp"  // NOLINT(bugprone-suspicious-include)
