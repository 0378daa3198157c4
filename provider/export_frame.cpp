#include "export_frame.h"

#include "process_objects.h"

namespace velstor {

namespace {

// Built at each use: a frame may still be written while the process exits.
std::string Banner() { return std::string(66, '='); }

// Lines are built only when they reach the log file or the debugger output.
bool Traced() { return theExportLog && theExportLog->Wanted(); }

void Write(const std::string &text) {
  if (theExportLog) theExportLog->Log(text);
}

}  // namespace

ExportFrame::ExportFrame(const char *exportName) : ExportFrame(exportName, nullptr) {}

ExportFrame::ExportFrame(const char *exportName, const char *entryLine) : name_(exportName) {
  if (!Traced()) return;
  Write(Banner());
  Write(entryLine ? std::string(entryLine) : name_ + " - Entry");
}

void ExportFrame::Arg(const char *label, unsigned long long value) {
  if (Traced()) Write(label + Hex32(value));
}

void ExportFrame::Arg(const char *label, const void *pointer) {
  Arg(label, static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
}

void ExportFrame::WideArg(const char *label, const WCHAR *text) {
  if (theExportLog) theExportLog->LogWideString(label, text);
}

void ExportFrame::Line(const char *text) { Write(text); }

SECURITY_STATUS ExportFrame::Fail(SECURITY_STATUS status, const char *message) {
  Write(message);
  return status;
}

SECURITY_STATUS ExportFrame::Finish(SECURITY_STATUS status) {
  if (!Traced()) return status;
  return FinishWith((name_ + " - Exit: " + Hex32(static_cast<DWORD>(status))).c_str(), status);
}

SECURITY_STATUS ExportFrame::FinishWith(const char *exitLine, SECURITY_STATUS status) {
  if (!Traced()) return status;
  Write(exitLine);
  Write(Banner() + "\n\n");
  return status;
}

}  // namespace velstor
