// The F8 recorder: its files, rates and limits, and how write failures end a recording.
#include <signal.h>
#include <sys/resource.h>

#include "player_fixture.h"

namespace {

namespace fs = std::filesystem;

class Diagnostics : public PlayerTest {
 protected:
  // Time comes in as an argument, so tests choose the clock and need not wait. Without RAM the
  // recorder gets null and length 0.
  void Tick(uint64_t ms, bool online = false, bool with_ram = true) {
    DiagnosticsTick(runtimeFolder, with_ram ? gameRamView.data : nullptr, with_ram ? gameRamView.length : 0,
                    frameCounter, ms, online);
  }
  // Directory order is unspecified, so this suits a folder with one recording in it; with no match
  // it gives an empty path.
  fs::path Only(const char* extension) {
    for (const auto& e : fs::directory_iterator(dir / "diagnosticos")) {
      if (e.path().extension() == extension) return e.path();
    }
    return {};
  }
};

TEST_F(Diagnostics, RecordsRamWindowsAndMarks) {
  MapGameRam();
  gameRamView.data[0x100000] = 0xAB;
  gameRamView.data[0x10FFFF] = 0xCD;
  frameCounter = 12;
  diagnosticsToggleRequest = true;
  Tick(1000);
  EXPECT_TRUE(diagnosticsRecording);
  EXPECT_EQ(notificationText, "Diagnóstico ligado • F8 para salvar e parar");
  Tick(1050);  // within 100 ms: no snapshot
  frameCounter = 30;
  winnerMark = 1;
  Tick(1100, true);
  diagnosticsToggleRequest = true;
  Tick(1150);
  EXPECT_FALSE(diagnosticsRecording);
  EXPECT_EQ(notificationText, "Diagnóstico salvo em qarn-runtime/diagnosticos");

  const std::string ram = Contents(Only(".ram"));
  // An 8-byte tag, then records of 16 + 65536 = 65552 bytes: time at 0, frame at 8, length at 12,
  // data from 16. The first record's length starts at file byte 20, so the 1 of 0x00010000, lowest
  // byte first, is byte 22. The stop at 1150 adds no third record.
  ASSERT_EQ(ram.size(), 8u + 2 * 65552);
  EXPECT_EQ(ram.substr(0, 8), "QARNDG01");
  EXPECT_EQ(static_cast<uint8_t>(ram[8]), 1000 & 0xFF);  // ms
  EXPECT_EQ(static_cast<uint8_t>(ram[16]), 12);          // frame
  EXPECT_EQ(static_cast<uint8_t>(ram[22]), 0x01);        // length 65536
  EXPECT_EQ(static_cast<uint8_t>(ram[24]), 0xAB);
  EXPECT_EQ(static_cast<uint8_t>(ram[24 + 0xFFFF]), 0xCD);
  EXPECT_EQ(static_cast<uint8_t>(ram[8 + 65552 + 8]), 30);
  EXPECT_EQ(Contents(Only(".csv")), "ms,frame,online,event\n1000,12,0,START\n1100,30,1,P1_WIN_MANUAL\n");
}

TEST_F(Diagnostics, MarksWithoutRecordingAreDroppedAndNoMapMeansNoSnapshot) {
  // The mark is cleared even with nothing recording, so it cannot turn up in a later recording.
  winnerMark = 2;
  Tick(500);
  EXPECT_EQ(winnerMark, 0);
  diagnosticsToggleRequest = true;
  Tick(1000, false, false);
  winnerMark = 2;
  Tick(1200, false, false);
  EXPECT_TRUE(DiagnosticsClose());
  EXPECT_EQ(Contents(Only(".ram")), "QARNDG01");
  EXPECT_EQ(Contents(Only(".csv")), "ms,frame,online,event\n1000,0,0,START\n1200,0,0,P2_WIN_MANUAL\n");
}

TEST_F(Diagnostics, StopsAt256MiB) {
  MapGameRam();
  diagnosticsToggleRequest = true;
  Tick(1000);
  // Moving the counter spares writing 256 MiB. After the record at 1100, the room left is one byte
  // less than a record, so the next would overshoot by 1 and the recording ends.
  diagBytesWritten = 0x10000000 - 2 * 65552 + 1;
  Tick(1100);
  EXPECT_TRUE(diagnosticsRecording);
  Tick(1200);
  EXPECT_FALSE(diagnosticsRecording);
  EXPECT_EQ(notificationText, "Diagnóstico salvo: limite de 256 MB atingido.");
}

// Files may grow to a few bytes only: writes and closes fail as on a full disk.
class SmallFiles {
 public:
  explicit SmallFiles(rlim_t bytes) {
    // By default SIGXFSZ ends the process; ignored, the write just fails with an error. Only the
    // soft limit is lowered, so the destructor may raise it again.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SmallFiles() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_;
};

TEST_F(Diagnostics, AFailedWriteOrCloseIsReportedNotSaved) {
  MapGameRam();
  {
    // One record makes the file 8 + 65552 = 65560 bytes, a second would make it 131112.
    SmallFiles limit(100000);
    diagnosticsToggleRequest = true;
    Tick(1000);  // the first record fits
    EXPECT_TRUE(diagnosticsRecording);
    Tick(1100);  // the second does not
  }
  EXPECT_FALSE(diagnosticsRecording);
  EXPECT_EQ(notificationText, "Erro ao gravar diagnóstico; gravação encerrada.");

  fs::remove_all(dir / "diagnosticos");
  {
    // The header line's 22 bytes and the START row's 15 make 37, above 30, while the .ram file's 8
    // fit.
    SmallFiles limit(30);  // the CSV's buffered lines cannot be written out when it closes
    diagnosticsToggleRequest = true;
    Tick(2000, false, false);
    EXPECT_TRUE(diagnosticsRecording);
    diagnosticsToggleRequest = true;
    Tick(2100, false, false);
  }
  EXPECT_FALSE(diagnosticsRecording);
  EXPECT_EQ(notificationText, "Erro ao gravar diagnóstico; gravação encerrada.");
}

// In the program's words: no library's own text reaches the screen.
TEST_F(Diagnostics, AFolderThatCannotBeMadeIsReported) {
  Put(dir / "diagnosticos", "a file in the way");
  diagnosticsToggleRequest = true;
  Tick(1000);
  EXPECT_FALSE(diagnosticsRecording);
  EXPECT_EQ(notificationText, "Não foi possível criar o diagnóstico.");
}

}  // namespace
