#pragma once
// Running the PDF tools of the tests (qpdf, poppler) and reading what they say.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sstream>
#include <string>

// The exit status of a shell command; its output goes to *out when given, else nowhere.
inline int run_tool(const std::string& command, std::string* out = nullptr) {
  FILE* fp = popen((command + (out ? " 2>&1" : " >/dev/null 2>&1")).c_str(), "r");
  if (!fp) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    if (out) out->append(buf, n);
  int st = pclose(fp);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline std::string run_output(const std::string& command) {
  std::string out;
  run_tool(command, &out);
  return out;
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text poppler reads from a document; its warnings are left out.
inline std::string pdf_text(const std::string& pdf, bool layout = false) {
  return run_output("(pdftotext " + std::string(layout ? "-layout " : "") + "'" + pdf +
                    "' - 2>/dev/null)");
}

// The document with its streams uncompressed, in qpdf's readable form.
inline std::string uncompressed(const std::string& pdf) {
  std::string qdf = pdf + ".qdf";
  run_tool("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'");
  std::string text = file_text(qdf);
  std::remove(qdf.c_str());
  return text;
}

inline int count_of(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// Pictures drawn in a document, as poppler lists them: rows of type "image", each time one is
// drawn (the transparency of one is a row of its own, of type "smask").
inline int pictures_drawn(const std::string& pdf) {
  std::istringstream rows(run_output("pdfimages -list '" + pdf + "'"));
  int drawn = 0;
  for (std::string row; std::getline(rows, row);) {
    std::istringstream fields(row);
    std::string page, num, type;
    fields >> page >> num >> type;
    drawn += type == "image";
  }
  return drawn;
}
