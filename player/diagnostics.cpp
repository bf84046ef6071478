/*
 * Records game memory snapshots and event rows into a pair of files, driven by one call per tick.
 * The tick first handles a pending toggle, which opens or closes the pair, then writes a winner
 * mark, then a memory record if one is due, and last looks at failure and size. Write errors are
 * not handled where they occur: they set a shared flag, and the end of the tick or the close acts
 * on it. Starting throws on failure, and the tick turns that into a close and a notification.
 */
#include "player/diagnostics.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "player/menu.h"

bool diagnosticsToggleRequest = false;
bool diagnosticsRecording = false;
int winnerMark = 0;
uint64_t diagBytesWritten = 0;

namespace {

constexpr size_t kWindowStart = 0x100000;
constexpr size_t kWindowLength = 0x10000;
// Each record is a 16-byte header plus the window, 65552 bytes. With the 8-byte file header, 4095
// records give 268435448 bytes, just under the limit, so record 4096 ends the recording.
constexpr size_t kRecordSize = 16 + kWindowLength;
constexpr uint64_t kFileLimit = 0x10000000;
const char kWriteError[] = "Erro ao gravar diagnóstico; gravação encerrada.";
const char kCreateError[] = "Não foi possível criar o diagnóstico.";

std::FILE* diagRamFile = nullptr;
std::FILE* diagCsvFile = nullptr;
bool diagFailed = false;  // a write to either file failed
uint64_t lastSnapshotMs = 0;

void Put(std::FILE* file, const void* data, size_t size) {
  if (std::fwrite(data, 1, size, file) != size) diagFailed = true;
}

void Row(uint64_t ms, uint32_t frame, bool online, const char* event) {
  // The frame counter is printed as signed, so 0xFFFFFFFF appears as -1.
  if (std::fprintf(diagCsvFile, "%" PRIu64 ",%d,%d,%s\n", ms, static_cast<int32_t>(frame), online ? 1 : 0, event) < 0) {
    diagFailed = true;
  }
}

// Lowest byte first on every host: 0x10000 in 4 bytes becomes 00 00 01 00.
void StoreLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Start(const std::string& runtime_folder, uint32_t frame, uint64_t ms, bool online) {
  const std::filesystem::path folder = std::filesystem::path(runtime_folder) / "diagnosticos";
  std::error_code failed;  // told in the program's words below, never the library's
  std::filesystem::create_directories(folder, failed);
  if (failed) throw std::runtime_error(kCreateError);
  // The name is the clock in 100 ns ticks since the epoch, shared by both files of a recording.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(since_epoch);
  const std::string base = (folder / std::to_string(ticks.count())).string();
  diagRamFile = std::fopen((base + ".ram").c_str(), "wb");
  diagCsvFile = std::fopen((base + ".csv").c_str(), "w");
  // One file may be open when this throws; the caller's DiagnosticsClose closes it.
  if (!diagRamFile || !diagCsvFile) throw std::runtime_error(kCreateError);
  diagFailed = false;
  Put(diagRamFile, "QARNDG01", 8);
  if (std::fputs("ms,frame,online,event\n", diagCsvFile) < 0) diagFailed = true;
  Row(ms, frame, online, "START");
  if (diagFailed) throw std::runtime_error(kCreateError);
  diagnosticsRecording = true;
  lastSnapshotMs = 0;
  diagBytesWritten = 8;
  ShowNotification("Diagnóstico ligado • F8 para salvar e parar");
}

}  // namespace

bool DiagnosticsClose() {
  // Read before the reset below, so an earlier failed write still reaches the caller. With no file
  // open and no failure the result is true.
  bool ok = !diagFailed;
  if (diagRamFile && std::fclose(diagRamFile) != 0) ok = false;
  if (diagCsvFile && std::fclose(diagCsvFile) != 0) ok = false;
  diagRamFile = diagCsvFile = nullptr;
  diagFailed = false;
  diagnosticsRecording = false;
  return ok;
}

void DiagnosticsTick(const std::string& runtime_folder, const uint8_t* ram, size_t ram_length, uint32_t frame,
                     uint64_t ms, bool online) {
  if (diagnosticsToggleRequest) {
    diagnosticsToggleRequest = false;
    if (diagnosticsRecording) {
      // The files are only saved once their last bytes are out: a failed close is a failed save.
      ShowNotification(DiagnosticsClose() ? "Diagnóstico salvo em qarn-runtime/diagnosticos" : kWriteError);
    } else {
      try {
        Start(runtime_folder, frame, ms, online);
      } catch (const std::exception& error) {
        DiagnosticsClose();
        ShowNotification(error.what());
      }
    }
  }
  if (!diagnosticsRecording) {
    // A mark made while nothing records is dropped, so it cannot show up in a later recording.
    winnerMark = 0;
    return;
  }
  if (winnerMark != 0) {
    const std::string event = "P" + std::to_string(winnerMark) + "_WIN_MANUAL";
    Row(ms, frame, online, event.c_str());
    // Flushing hands the row over at once and brings a buffered write error to light in this tick.
    if (std::fflush(diagCsvFile) != 0) diagFailed = true;
    winnerMark = 0;
  }
  // The RAM must hold the whole window. The last snapshot time starts at 0, so the first record
  // need not wait for an interval counted from the start.
  if (!diagFailed && ram && ram_length >= kWindowStart + kWindowLength && ms - lastSnapshotMs >= 100) {
    lastSnapshotMs = ms;
    uint8_t header[16];
    StoreLe(header, ms, 8);
    StoreLe(header + 8, frame, 4);
    StoreLe(header + 12, kWindowLength, 4);
    Put(diagRamFile, header, sizeof(header));
    Put(diagRamFile, ram + kWindowStart, kWindowLength);
    diagBytesWritten += kRecordSize;
  }
  if (diagFailed) {
    DiagnosticsClose();
    ShowNotification(kWriteError);
  } else if (diagBytesWritten >= kFileLimit) {
    ShowNotification(DiagnosticsClose() ? "Diagnóstico salvo: limite de 256 MB atingido." : kWriteError);
  }
}
