#include "export_frame.h"

#include "process_objects.h"

namespace velstor {

namespace {

// Built at each use: a frame may still be written while the process exits.
std::string Banner() { return std::string(66, '='); }

void Write(const char *text) {
  if (theExportLog) theExportLog->Log(text);
}

void Write(const std::string &text) { Write(text.c_str()); }

}  // namespace

ExportFrame::ExportFrame(const char *exportName) : ExportFrame(exportName, nullptr) {}

// Whether anyone reads the frame is decided once, so a frame is written whole or not at all
// and no line is built for no one.
ExportFrame::ExportFrame(const char *exportName, const char *entryLine)
    : name_(exportName), traced_(theExportLog && theExportLog->Wanted()) {
  if (!traced_) return;
  Write(Banner());
  if (entryLine)
    Write(entryLine);
  else
    Write(std::string(name_) + " - Entry");
}

void ExportFrame::Arg(const char *label, unsigned long long value) {
  if (traced_) Write(label + Hex32(value));
}

void ExportFrame::Arg(const char *label, const void *pointer) {
  Arg(label, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
}

void ExportFrame::WideArg(const char *label, const WCHAR *text) {
  if (traced_) theExportLog->LogWideString(label, text);
}

void ExportFrame::Line(const char *text) {
  if (traced_) Write(text);
}

SECURITY_STATUS ExportFrame::Fail(SECURITY_STATUS status, const char *message) {
  Line(message);
  return status;
}

SECURITY_STATUS ExportFrame::Finish(SECURITY_STATUS status) {
  if (!traced_) return status;
  return FinishWith((std::string(name_) + " - Exit: " + Hex32(static_cast<DWORD>(status))).c_str(),
                    status);
}

SECURITY_STATUS ExportFrame::FinishWith(const char *exitLine, SECURITY_STATUS status) {
  if (!traced_) return status;
  Write(exitLine);
  Write(Banner() + "\n\n");
  return status;
}

}  // namespace velstor
