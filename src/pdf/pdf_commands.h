#pragma once

// Makes export-to-PDF and view-PDF answer: called once at start by the program's entry.
void install_pdf_commands();
