#pragma once
class NuvWidget;

// The two printing commands are answered by the printing folder, which sits above the command
// table: it installs them at start (install_pdf_commands). Null until then.
struct PdfCommands {
  bool (*export_to)(NuvWidget* w, int numarg, void* arg) = nullptr;
  bool (*view)(NuvWidget* w, int numarg, void* arg) = nullptr;
};
extern PdfCommands pdf_commands;
