// The application context: everything the framework builds the application from, assembled
// from compiled-in constants on the context creation thread.
#pragma once

#include "context/page_table.hpp"
#include "platform/context.hpp"

namespace velmora {

// The page table as `run` hands it over: PAGE_ASSETS with its index and script digests.
PageTableDescriptor page_table_descriptor();

// Configuration, page provider, identity, command permissions, default window icon and the page
// API scripts, in that order. Cannot fail on its data.
platform::AppContext build_app_context(PageTableDescriptor pages);

// The body of the context creation thread: builds the context and hands it back.
platform::AppContext context_creation_thread(PageTableDescriptor pages);

}  // namespace velmora
