/*
 * Fills the console place kept for each saved page with its line, so lines come out in page order
 * even when saves finish later. The reports are cleared once printed.
 */
#include "job/page_reports.h"

#include "base/path_text.h"

namespace splyce {

void PageReports::print(std::vector<SaveReport>& reports) {
  for (const SaveReport& report : reports) {
    switch (report.kind) {
      case SaveReport::Kind::updated:
        console_.fill_out(report.tag, "splyce: Updated %s\n",
                          std::string(display_name(console_.platform().path_style(), report.full_path)).c_str());
        break;
      case SaveReport::Kind::failed:
        // Nothing after a page that fails is printed.
        console_.drop_from(report.tag + 1);
        console_.fill_err(report.tag, "splyce: Error writing file %s\n", report.full_path.c_str());
        break;
      case SaveReport::Kind::dropped:
        // A dropped page's own place goes too: neither its line nor any after it is printed.
        console_.drop_from(report.tag);
        break;
    }
  }
  reports.clear();
}

}  // namespace splyce
