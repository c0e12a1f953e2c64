/*
 * Routes the widget's two PDF commands through the global pointer table; a command still null
 * returns false.
 */
#include "commands/pdf_commands.h"

#include "widget/nuv_widget.h"

PdfCommands pdf_commands;

bool NuvWidget::export_to_PDF(int numarg, void* arg) {
  return pdf_commands.export_to && pdf_commands.export_to(this, numarg, arg);
}

bool NuvWidget::view_PDF(int numarg, void* arg) {
  return pdf_commands.view && pdf_commands.view(this, numarg, arg);
}
