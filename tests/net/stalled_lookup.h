// Name lookups that never answer, for tests of what waits on one: this
// program's own getaddrinfo (which libcurl's resolver thread calls) holds a
// lookup of any name under "stall.test" until Release or a deadline, then
// fails it; every other name goes to the system's.
#pragma once

namespace stalled_lookup {

// Lookups from now on wait up to deadline_ms each.
void Arm(int deadline_ms);
// Lets every waiting lookup fail now, and the later ones at once.
void Release();
// Lookups waiting now.
int Waiting();

}  // namespace stalled_lookup
