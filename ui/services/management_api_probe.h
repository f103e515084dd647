#pragma once
// The one check that the management API answers on the local server after
// it was registered: POST "{}" to /api/auth on 127.0.0.1:<port>, at most 4 s.
//
// Fails when the route is missing (404) or when something other than the
// management API answered (a body that is neither empty nor JSON: an HTML
// page of another server on that port, say); a refused connection or the
// time-out fails too. Any other status with an empty or JSON body passes.
// GUI-thread only; `rest` must outlive the returned future.
#include "future/future.h"

namespace toolkit {
class RestClient;
}

namespace app {

toolkit::Future<toolkit::Done> assertManagementApiReady(toolkit::RestClient& rest, int port);

}  // namespace app
