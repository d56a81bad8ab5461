#pragma once
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace kelvarine::reports {

// The window label, title and inner size of the report preview.
inline constexpr char kPreviewLabel[] = "report-preview";
inline constexpr char kPreviewTitle[] = "报告预览";
inline constexpr int kPreviewWidth = 1100;
inline constexpr int kPreviewHeight = 800;

struct PdfSavePanel {
  std::string filter_name;              // "PDF 文件"
  std::vector<std::string> extensions;  // {"pdf"}
  std::string default_name;
};

// What the preview and the PDF printing need of the desktop: the second
// window and the save panel. Every call blocks its (non-GUI) caller until the
// user-interface thread has done the work.
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  // When the preview window exists, runs `navigate_script` in it (a failure of
  // the script is ignored; the window is not raised); otherwise creates it on
  // `address`. Fails with the framework's text when the window cannot be made.
  virtual Status show_preview(const std::string& address, const std::string& navigate_script) = 0;
  virtual bool preview_open() = 0;
  // The address of the page the preview window shows.
  virtual Result<std::string> preview_address() = 0;
  // The native save panel (no title, no starting folder, no parent window);
  // the chosen location, or none when the user cancels.
  virtual std::optional<std::string> choose_save_location(const PdfSavePanel& panel) = 0;
};

}  // namespace kelvarine::reports
