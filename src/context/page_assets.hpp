// PAGE_ASSETS: the page files of pages/, compiled in by the build (tools/gen_page_table.py).
#pragma once

#include "context/page_table.hpp"

namespace velmora {

extern const PageTableDescriptor PAGE_ASSETS;

}  // namespace velmora
