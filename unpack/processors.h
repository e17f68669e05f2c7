// How many processors the process may run on: those of its affinity, which
// a user or a batch system may have narrowed; the machine's where the
// system does not tell. Each platform has its own file.
#pragma once

namespace quarnel::unpack {

unsigned processorsToRunOn();

} // namespace quarnel::unpack
