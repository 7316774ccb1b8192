// One destination of a run or a check, taken for its update: what keeps it
// from being loaded is told to the user here.
//
// Called on the run's main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/console.h"
#include "job/page_reports.h"
#include "save/opened_page.h"
#include "save/save_queue.h"
#include "text/text_buffer.h"

namespace splyce {

enum class DestinationOpening {
  loaded,
  empty,       // nothing to update, nothing said
  unreadable,  // said why; the next page may be taken
  held,        // another run kept it, or a recovery file of it waits: said why; a run stops there
  stopped,     // a page of this run on its way failed first: said so; the run stops there
};

struct DestinationPage {
  const std::string& full_path;  // as shown in messages
  const std::string& file_path;  // as the platform reaches it
};

// Opens and loads the page into `text` with `room` bytes to spare,
// calling `drain` to end this run's pages on their way where they are in its
// way (false: one of them failed, and the run stops). Tells nothing: why a
// page was not loaded is the page's (load_status, reason, recovery); `held`
// also stands for a page another run kept throughout.
DestinationOpening take_destination(OpenedPage& page, const std::string& file_path, bool writing, int32_t room,
                                    TextBuffer& text, SaveQueue& queue, const std::function<bool()>& drain);

// For a run that writes, once the loaded page is known to change: takes its
// lock (OpenedPage::lock_for_save), ending this run's pages on their way
// through `drain` where they are in its way. `loaded` with `reloaded` false:
// the page is as it was loaded, locked for its save; with `reloaded` true:
// it changed since, and `text` holds it anew, to be walked again. Otherwise
// what keeps it, as for take_destination.
DestinationOpening lock_destination(OpenedPage& page, const std::string& file_path, int32_t room, TextBuffer& text,
                                    SaveQueue& queue, const std::function<bool()>& drain, bool& reloaded);

// Tells splyce's lines for a page that was not loaded or locked, as
// `opening` says; gives `opening` back.
DestinationOpening tell_opening(OpenedPage& page, const DestinationPage& names, DestinationOpening opening,
                                PageReports& reports, Console& console);

// A file beside the page, `beside` as the platform reaches it, as it is
// shown: where it lies in the folder through which the page is reached, in
// the folder the page is shown in instead.
std::string shown_beside(const PathStyle& style, const DestinationPage& names, const std::string& beside);

// As take_destination, with the pages on their way reported through
// `reports`, and splyce's lines for a page that was not loaded told.
DestinationOpening open_destination(OpenedPage& page, const DestinationPage& names, bool writing, int32_t room,
                                    TextBuffer& text, SaveQueue& queue, PageReports& reports, Console& console);

}  // namespace splyce
