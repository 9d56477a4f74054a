// The codec's bitmap blocks as the host's moveable blocks: what GetPicture hands over.
#pragma once

#include "codec/bitmap_builder.h"
#include "plugin/host_services.h"

namespace vurovi {

inline constexpr BlockAllocator kHostBlocks = {HostBlockAllocate, HostBlockLock, HostBlockUnlock,
                                               HostBlockFree};

}  // namespace vurovi
