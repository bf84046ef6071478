// The archive front over archives made at test time by zip, 7zz and python3's zipfile, and over
// hand-made ones for the cases no tool writes.
#include "cind/archive.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "archive_fixture.h"
#include "cind/sz_reader.h"
#include "cind/un7z.h"

using namespace archive_test;

namespace {

// Drives the archive front and the 7z reader beneath it over real archives and compares names,
// lengths, CRCs and bytes with the inputs that went in. The tool tests share one input folder and
// pass their results to CheckArchive, while the other tests build small archives with the
// fixture's writers in a folder of their own. A set path carries no extension: the front picks the
// .zip or .7z itself, and list, load and close then act on whichever archive is open. Closed 7z
// files stay in a cache, so tests that open one finish by clearing it.
struct Member {
  std::string name;  // as listed (narrow)
  Bytes data;
  bool dir = false;
};

// The input set every tool archives: stored and compressible data, an empty file, a member in a
// folder, x86-like code for the branch filter, and names outside ASCII.
struct Inputs {
  TempDir dir;
  // The solid-folder check finds files[0] and files[1] by CRC alone, so those two must stay
  // non-empty and different from every other input.
  std::vector<std::pair<std::string, Bytes>> files = {
      {"a.bin", RandomBytes(1000, 1)},          {"text.txt", TextBytes(50000)},
      {"empty.bin", {}},                        {"sub/code.bin", CodeBytes(70000)},
      {"z.bin", RandomBytes(20000, 2)},
  };
  // Runs after dir and files are initialised. WriteFile creates missing parent folders, which is
  // how src and src/sub come about.
  Inputs() {
    for (auto& [name, data] : files) WriteFile(dir / ("src/" + name), data);
  }
  std::string Src() const { return (dir / "src").string(); }
  // Each name gets a leading space, so the result can follow an archive name directly. The names
  // reach a shell unquoted and must hold no spaces or shell characters.
  std::string Names() const {
    std::string s;
    for (auto& f : files) s += " " + f.first;
    return s;
  }
  std::vector<Member> Expected() const {
    std::vector<Member> m;
    for (auto& [name, data] : files) m.push_back({name, data});
    return m;
  }
};

// The inputs are built on the first call and shared by the tool tests until the program exits. A
// test may add files to src without disturbing the others, because every command names its members
// explicitly.
Inputs& In() {
  static Inputs inputs;
  return inputs;
}

// Frees the list also when an ASSERT leaves the test early. Entries and names are released with
// std::free, which accepts the null name of an entry that could not be listed.
struct ListGuard {
  ZipEntry* list = nullptr;
  int count = 0;
  ~ListGuard() {
    for (int i = 0; i < count && list; i++) std::free(list[i].name);
    std::free(list);
  }
};

// Lists the open archive and loads every member, checking both against want (in any order).
void CheckArchive(const std::string& set, const std::vector<Member>& want, const char* what) {
  SCOPED_TRACE(what);
  // ZipOpen gets a writable, null-terminated copy, since set is const here.
  std::vector<char> path(set.begin(), set.end());
  path.push_back(0);
  ASSERT_EQ(ZipOpen(path.data()), 0);
  ListGuard l;
  ASSERT_EQ(ZipGetList(&l.list, &l.count), 0);
  ASSERT_EQ(l.count, static_cast<int>(want.size()));
  std::map<std::string, const Member*> by_name;
  // The map points into want, and members with equal names would collapse into one entry, so
  // expected names must be unique.
  for (const Member& m : want) by_name[m.name] = &m;
  // Load in descending order too: the zip walk restarts from the first member.
  for (int i = l.count - 1; i >= 0; i--) {
    ASSERT_NE(l.list[i].name, nullptr);
    auto it = by_name.find(l.list[i].name);
    ASSERT_NE(it, by_name.end()) << l.list[i].name;
    const Member& m = *it->second;
    EXPECT_EQ(l.list[i].length, m.data.size()) << m.name;
    EXPECT_EQ(l.list[i].crc, Crc(m.data)) << m.name;
    // Eight spare bytes make the buffer larger than the member, so written has to report the
    // member's length and not the room given. They also give an empty member a real buffer.
    Bytes got(m.data.size() + 8, 0xAA);
    int written = -1;
    ASSERT_EQ(ZipLoadFile(got.data(), static_cast<int>(got.size()), &written, i), 0) << m.name;
    EXPECT_EQ(written, static_cast<int>(m.data.size()));
    got.resize(m.data.size());
    EXPECT_EQ(got, m.data) << m.name;
  }
  ZipClose();
}

TEST(ArchiveTools, ZipMadeByZip) {
  Inputs& in = In();
  struct Case {
    const char* what;
    const char* options;
  } cases[] = {{"stored", "-0"}, {"deflated", "-9"}};
  for (const Case& c : cases) {
    std::string set = (in.dir / (std::string("zip-") + c.what)).string();
    // The -D option keeps directory entries out, so the listed count equals the number of input
    // files.
    ASSERT_EQ(RunTool("cd " + in.Src() + " && zip -q -X -D " + c.options + " " + set + ".zip" + in.Names()), 0);
    CheckArchive(set, in.Expected(), c.what);
  }
}

TEST(ArchiveTools, Zip64WithDataDescriptorsMadeByPython) {
  Inputs& in = In();
  // Writing to a pipe makes zipfile use data descriptors; the lowered limits force zip64 extra
  // fields for every size and offset and the zip64 end records.
  static const char kScript[] =
      "import sys, zipfile\n"
      "zipfile.ZIP64_LIMIT = 16\n"
      "zipfile.ZIP_FILECOUNT_LIMIT = 1\n"
      "with zipfile.ZipFile(sys.stdout.buffer, 'w') as z:\n"
      "    for i, name in enumerate(sys.argv[1:]):\n"
      "        data = open(name, 'rb').read()\n"
      "        method = zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED\n"
      "        info = zipfile.ZipInfo(name)\n"
      "        info.compress_type = method\n"
      "        with z.open(info, 'w', force_zip64=True) as w:\n"
      "            w.write(data)\n"
      "    for i in z.infolist():\n"
      "        print(i.filename, i.file_size, i.CRC, i.flag_bits, file=sys.stderr)\n";
  // The length is one less than the array's size, to leave out the terminating null.
  WriteFile(in.dir / "mk.py", Bytes(kScript, kScript + sizeof kScript - 1));
  std::string set = (in.dir / "py64").string();
  // RunTool would not do here: the redirection it appends would take the place of the one that
  // writes the .zip. The status checked is that of cat, the last command in the pipe, so a script
  // that breaks off shows up as missing report lines below.
  ASSERT_EQ(std::system(("cd " + in.Src() + " && python3 " + (in.dir / "mk.py").string() + in.Names() + " 2> " + set +
                         ".txt | cat > " + set + ".zip")
                            .c_str()),
            0);
  // What zipfile reports of its own members.
  std::ifstream report(set + ".txt");
  std::string name;
  uint64_t size, crc, flags;
  std::map<std::string, const std::pair<std::string, Bytes>*> files;
  for (auto& f : in.files) files[f.first] = &f;
  int lines = 0;
  while (report >> name >> size >> crc >> flags) {
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_EQ(size, files[name]->second.size());
    EXPECT_EQ(crc, Crc(files[name]->second));
    // Bit 3 of the general purpose flags says that CRC and sizes follow the data in a descriptor.
    EXPECT_TRUE(flags & 8) << "data descriptor expected for " << name;
    lines++;
  }
  EXPECT_EQ(lines, static_cast<int>(in.files.size()));
  Bytes zip = ReadFile(set + ".zip");
  // This is the signature of the zip64 end record. Finding it shows that the lowered limits took
  // effect, as the load check would also pass on a classic zip.
  static const uint8_t kZip64End[4] = {0x50, 0x4B, 0x06, 0x06};
  EXPECT_NE(std::search(zip.begin(), zip.end(), kZip64End, kZip64End + 4), zip.end());
  CheckArchive(set, in.Expected(), "python zip64");
}

TEST(ArchiveTools, SevenZipMadeBy7zz) {
  Inputs& in = In();
  fs::create_directories(in.dir / "src/emptydir");
  WriteFile(in.dir / "src/\xC3\x84.bin", Bytes{1, 2, 3});  // U+00C4
  WriteFile(in.dir / "src/\xC5\x81.bin", Bytes{4, 5});     // U+0141
  std::vector<Member> want = in.Expected();
  want.push_back({"emptydir", {}, true});
  // Listed names keep the low byte of each UTF-16 unit: U+00C4 becomes 0xC4, and U+0141 becomes
  // 0x41, which is the letter A.
  want.push_back({"\xC4.bin", {1, 2, 3}});
  want.push_back({"A.bin", {4, 5}});
  std::string names = in.Names() + " emptydir \xC3\x84.bin \xC5\x81.bin";
  struct Case {
    const char* what;
    const char* options;
    std::vector<Bytes> coders;  // method ids the folders must use
    bool solid;
  } cases[] = {
      {"lzma-solid", "-m0=LZMA -ms=on", {{3, 1, 1}}, true},
      {"lzma-nonsolid", "-m0=LZMA -ms=off", {{3, 1, 1}}, false},
      {"lzma2-solid", "-m0=LZMA2 -ms=on", {{0x21}}, true},
      {"lzma2-plain-header", "-m0=LZMA2 -ms=off -mhc=off", {{0x21}}, false},
      {"bcj-lzma", "-m0=BCJ -m1=LZMA", {{3, 3, 1, 3}, {3, 1, 1}}, true},
      {"bcj-lzma2", "-m0=BCJ -m1=LZMA2 -ms=off", {{3, 3, 1, 3}, {0x21}}, false},
      {"copy", "-m0=Copy", {{0}}, false},
      {"deflate", "-m0=Deflate", {{4, 1, 8}}, true},
      {"bzip2", "-m0=BZip2", {{4, 2, 2}}, true},
  };
  for (const Case& c : cases) {
    std::string set = (in.dir / (std::string("7z-") + c.what)).string();
    ASSERT_EQ(RunTool("cd " + in.Src() + " && 7zz a -bd -y -mtm=off -mtc=off -mta=off " + c.options + " " + set + ".7z" +
                  names),
              0)
        << c.what;
    CheckArchive(set, want, c.what);
    __7z_file* a = nullptr;
    ASSERT_EQ(_7z_file_open((set + ".7z").c_str(), &a), _7ZERR_NONE);
    std::set<Bytes> used;
    // Collects the method ids of all folders. The check that follows asks only that the expected
    // ids are among them, so 7zz may use further coders for some members.
    for (const SzFolder& f : a->db->folders)
      for (const SzCoder& coder : f.coders) used.insert(Bytes(coder.id, coder.id + coder.id_size));
    for (const Bytes& id : c.coders) EXPECT_TRUE(used.count(id)) << c.what << " coder " << int(id[0]);
    // Solid: the data members share one folder; else one folder each.
    EXPECT_EQ(a->db->folders.size(), c.solid ? 1u : 6u) << c.what;
    // The decoded folder is held: a second member of a solid block is not decoded again, also
    // after the archive went through the cache.
    if (c.solid) {
      Bytes buf(100000);
      uint32_t written = 0;
      // A successful search also selects the member that the next decompress call extracts, so
      // each decompress here needs its own search first.
      int first = _7z_search_crc_match(a, Crc(in.files[0].second), nullptr, 0, true, false);
      ASSERT_GE(first, 0);
      ASSERT_EQ(_7z_file_decompress(a, buf.data(), 100000, &written), _7ZERR_NONE);
      const uint8_t* held = a->outBuffer;
      _7z_file_close(a);
      ASSERT_EQ(_7z_file_open((set + ".7z").c_str(), &a), _7ZERR_NONE);
      ASSERT_GE(_7z_search_crc_match(a, Crc(in.files[1].second), nullptr, 0, true, false), 0);
      ASSERT_EQ(_7z_file_decompress(a, buf.data(), 100000, &written), _7ZERR_NONE);
      // The same buffer address after closing, reopening and loading another member is the
      // evidence that the folder was kept. The earlier pointer is only compared, not read through.
      EXPECT_EQ(a->outBuffer, held) << c.what;
      EXPECT_EQ(written, in.files[1].second.size());
    }
    _7z_file_close(a);
  }
  _7z_file_cache_clear();
}

TEST(ArchiveTools, UndecodableMembersFailTheLoad) {
  Inputs& in = In();
  struct Case {
    const char* what;
    std::string make;
  } cases[] = {
      {"zip bzip2", "zip -q -X -D -Z bzip2 $SET.zip text.txt"},
      {"7z PPMd", "7zz a -bd -y -m0=PPMd $SET.7z text.txt"},
  };
  for (const Case& c : cases) {
    std::string set = (in.dir / "undecodable").string();
    // Both cases use one set path. A .zip left from the first case would be preferred over the .7z
    // of the second, and the tools would add to an existing archive instead of starting afresh.
    fs::remove(set + ".zip");
    fs::remove(set + ".7z");
    std::string cmd = c.make;
    cmd.replace(cmd.find("$SET"), 4, set);
    ASSERT_EQ(RunTool("cd " + in.Src() + " && " + cmd), 0) << c.what;
    ASSERT_EQ(ZipOpen(set.data()), 0) << c.what;
    ListGuard l;
    ASSERT_EQ(ZipGetList(&l.list, &l.count), 0);
    ASSERT_EQ(l.count, 1);
    EXPECT_STREQ(l.list[0].name, "text.txt");
    Bytes got(60000);
    // Opening and listing succeed because they need only the directory; the unsupported method
    // shows at the load, as result 1 and not as the CRC result 2.
    EXPECT_EQ(ZipLoadFile(got.data(), 60000, nullptr, 0), 1) << c.what;
    ZipClose();
  }
  _7z_file_cache_clear();
}

// Which archive a set path opens.
TEST(ArchiveFront, ZipIsPreferredAndThe7zIsTheFallback) {
  TempDir dir;
  Bytes in_zip = {1, 1}, in_7z = {7, 7, 7};
  Bytes zip = MakeZip({Stored("fromzip", in_zip)});
  Bytes empty_zip = MakeZip({});
  Sz7File sz = Make7zCopy({{u"from7z", in_7z}}, 0);
  // A file that is no zip at all falls through to the .7z, but a valid zip without members makes
  // the open fail even with a .7z beside it. The junk zip is simply the three bytes of in_7z.
  struct Case {
    const char* what;
    const Bytes* zip_file;
    bool with_7z;
    const char* member;  // nullptr: ZipOpen fails
  } cases[] = {
      {"both", &zip, true, "fromzip"},
      {"only 7z", nullptr, true, "from7z"},
      {"zip not a zip", &in_7z, true, "from7z"},
      {"zip without members", &empty_zip, true, nullptr},
      {"neither", nullptr, false, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Every case gets its own set path, so neither files nor cached archives of an earlier case
    // can answer for it.
    std::string set = (dir / ("s" + std::to_string(n++))).string();
    if (c.zip_file) WriteFile(set + ".zip", *c.zip_file);
    if (c.with_7z) Write7z(set + ".7z", sz, 0);
    int r = ZipOpen(set.data());
    EXPECT_EQ(r, c.member ? 0 : 1) << c.what;
    if (r != 0) continue;
    ListGuard l;
    ASSERT_EQ(ZipGetList(&l.list, &l.count), 0);
    ASSERT_EQ(l.count, 1);
    EXPECT_STREQ(l.list[0].name, c.member) << c.what;
    ZipClose();
  }
  _7z_file_cache_clear();
}

TEST(ArchiveFront, PathsThatDoNotFitAreRefused) {
  TempDir dir;
  // A path whose "%s.zip" would be cut to "<path>.z" must not open the file of that name.
  std::string base = (dir / std::string(100, 'd')).string() + "/" + std::string(100, 'e') + "/";
  // With a temporary folder path of 24 characters base has 227, so 30 letters are added and set
  // has 257. Then set + ".z" is 259 characters long and set + ".zip" would be 261. The temporary
  // folder's path must be short enough to keep base below 257.
  std::string set = base + std::string(259 - base.size() - 2, 'f');
  ASSERT_EQ(set.size() + 2, 259u);
  WriteFile(set + ".z", MakeZip({Stored("cut", {1})}));
  EXPECT_EQ(ZipOpen(set.data()), 1);
  // The same file under a path that fits opens.
  WriteFile(base + "ok.zip", MakeZip({Stored("cut", {1})}));
  std::string ok = base + "ok";
  EXPECT_EQ(ZipOpen(ok.data()), 0);
  ZipClose();
}

int s_name_allocs = 0;
// Returns null on the second call after the counter was reset and real malloc memory otherwise,
// which ListGuard can free.
void* FailSecondName(size_t size) { return ++s_name_allocs == 2 ? nullptr : std::malloc(size); }

// A member whose name cannot be allocated lists empty in its own place: later members keep the
// indexes they load by.
TEST(ArchiveFront, AnUnlistableMemberKeepsLaterIndexes) {
  TempDir dir;
  Bytes a = {1}, b = {2, 2}, c = {3, 3, 3};
  WriteFile(dir / "z.zip", MakeZip({Stored("a", a), Stored("b", b), Stored("c", c)}));
  Write7z(dir / "s.7z", Make7zCopy({{u"a", a}, {u"b", b}, {u"c", c}}, 0), 0);
  for (const char* set : {"z", "s"}) {
    SCOPED_TRACE(set);
    std::string path = (dir / set).string();
    ASSERT_EQ(ZipOpen(path.data()), 0);
    // Without this reset the second archive would start counting at 3 and no allocation would
    // fail.
    s_name_allocs = 0;
    ArchiveNameAlloc = FailSecondName;
    ListGuard l;
    int r = ZipGetList(&l.list, &l.count);
    // The normal allocator goes back before the first ASSERT, since leaving the test early would
    // otherwise keep the failing one in place for later tests.
    ArchiveNameAlloc = std::malloc;
    ASSERT_EQ(r, 0);
    ASSERT_EQ(l.count, 3);
    EXPECT_STREQ(l.list[0].name, "a");
    EXPECT_EQ(l.list[1].name, nullptr);
    EXPECT_EQ(l.list[1].length, 0u);
    EXPECT_STREQ(l.list[2].name, "c");
    EXPECT_EQ(l.list[2].length, 3u);
    EXPECT_EQ(l.list[2].crc, Crc(c));
    Bytes got(3);
    EXPECT_EQ(ZipLoadFile(got.data(), 3, nullptr, 2), 0);
    EXPECT_EQ(got, c);
    ZipClose();
  }
  _7z_file_cache_clear();
}

// Members larger than the destination, CRC results, and the room of the destination; the zip's
// first member is a Zstandard one.
TEST(ArchiveFront, LoadsStayInsideMemberAndDestination) {
  TempDir dir;
  Bytes data = RandomBytes(3000, 7);
  ZipMember bad = Stored("bad.bin", data);
  // Stored has already taken the CRC of the intact data, so flipping a bit afterwards leaves a
  // member that disagrees with its own headers.
  bad.data[10] ^= 1;
  WriteFile(dir / "z.zip", MakeZip({Packed("good.bin", 93, data), bad}));
  Sz7File sz = Make7zCopy({{u"good.bin", data}, {u"bad.bin", data}}, 0);
  // The packed data is the members back to back, so offset 3000 + 10 is byte 10 of the second one.
  // The header and its CRC are untouched, and the archive still opens.
  sz.packed[data.size() + 10] ^= 1;
  Write7z(dir / "s.7z", sz, 0);
  for (const char* set : {"z", "s"}) {
    SCOPED_TRACE(set);
    std::string path = (dir / set).string();
    ASSERT_EQ(ZipOpen(path.data()), 0);
    Bytes dest(4000, 0xEE);
    int written = -1;
    // Too little room: refused, nothing written past the room.
    EXPECT_EQ(ZipLoadFile(dest.data(), 2999, &written, 0), 1);
    EXPECT_TRUE(std::all_of(dest.begin() + 2999, dest.end(), [](uint8_t b) { return b == 0xEE; }));
    // More room than the member: the member's bytes only.
    std::fill(dest.begin(), dest.end(), 0xEE);
    EXPECT_EQ(ZipLoadFile(dest.data(), 4000, &written, 0), 0);
    EXPECT_EQ(written, 3000);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dest.begin()));
    EXPECT_TRUE(std::all_of(dest.begin() + 3000, dest.end(), [](uint8_t b) { return b == 0xEE; }));
    // A corrupted member loads with the CRC result and its bytes in place.
    EXPECT_EQ(ZipLoadFile(dest.data(), 3000, &written, 1), 2);
    EXPECT_EQ(dest[10], data[10] ^ 1);
    // The archive has indexes 0 and 1 only; an index past either end gives the plain failure 1,
    // distinct from 2 for a CRC mismatch.
    EXPECT_EQ(ZipLoadFile(dest.data(), 3000, &written, 2), 1);
    EXPECT_EQ(ZipLoadFile(dest.data(), 3000, &written, -1), 1);
    ZipClose();
  }
  _7z_file_cache_clear();
}

TEST(ArchiveFront, LoadOneFile) {
  TempDir dir;
  Bytes rom = RandomBytes(500, 8), other = RandomBytes(300, 9);
  ZipMember bad = Stored("bad.bin", other);
  bad.data[0] ^= 1;
  WriteFile(dir / "z.zip", MakeZip({Stored("first.bin", other), Stored("rom.bin", rom), bad}));
  Write7z(dir / "s.7z", Make7zCopy({{u"first.bin", other}, {u"rom.bin", rom}}, 0), 0);
  // Names match without regard to case but only as a whole, so "rom.bi" does not find rom.bin. A
  // null name loads the first member.
  struct Case {
    const char* set;
    const char* name;
    int result;
    const Bytes* want;
  } cases[] = {
      {"z", "ROM.BIN", 0, &rom}, {"z", nullptr, 0, &other}, {"z", "rom.bi", 1, nullptr}, {"z", "bad.bin", 2, nullptr},
      {"s", "ROM.BIN", 0, &rom}, {"s", "rom.bi", 1, nullptr}, {"s", "Rom.Bin", 0, &rom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.set) + ":" + (c.name ? c.name : "null"));
    std::string path = (dir / c.set).string();
    // A null buffer asks the loader to allocate one, which the test then releases with std::free.
    void* buffer = nullptr;
    int written = -1;
    EXPECT_EQ(ZipLoadOneFile(path.data(), c.name, &buffer, &written), c.result);
    if (c.want) {
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(written, static_cast<int>(c.want->size()));
      EXPECT_EQ(std::memcmp(buffer, c.want->data(), c.want->size()), 0);
    } else {
      EXPECT_EQ(buffer, nullptr);  // what it allocated it freed
    }
    std::free(buffer);
  }
  // A caller's buffer stays the caller's, also on a CRC mismatch.
  std::string path = (dir / "z").string();
  // The 300 bytes are exactly the size of bad.bin, as the call passes no size for the buffer.
  void* mine = std::malloc(300);
  void* buffer = mine;
  EXPECT_EQ(ZipLoadOneFile(path.data(), "bad.bin", &buffer, nullptr), 2);
  EXPECT_EQ(buffer, mine);
  std::free(mine);
  _7z_file_cache_clear();
}

TEST(SevenZip, CacheKeepsEightAndEvictsTheOldest) {
  // Archives cached by an earlier test would shift the slots checked below, so the cache must
  // start empty.
  _7z_file_cache_clear();
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 9; i++) {
    paths.push_back((dir / ("c" + std::to_string(i) + ".7z")).string());
    Write7z(paths.back(), Make7zCopy({{u"m", Bytes{static_cast<uint8_t>(i)}}}, 0), 0);
  }
  // These pointers serve only for identity checks. The first archive is evicted by the ninth
  // close, so its entry must not be dereferenced.
  std::vector<__7z_file*> opened;
  for (const std::string& p : paths) {
    __7z_file* a = nullptr;
    ASSERT_EQ(_7z_file_open(p.c_str(), &a), _7ZERR_NONE);
    opened.push_back(a);
    _7z_file_close(a);
  }
  // Slot 0 is the archive closed last: slot 0 holds c8, slot 7 holds c1, and c0 has dropped out.
  for (int slot = 0; slot < 8; slot++) {
    ASSERT_NE(Un7zCacheSlot(slot), nullptr);
    EXPECT_EQ(Un7zCacheSlot(slot)->filename, paths[8 - slot]) << slot;
  }
  // Reopening a cached path takes it out of the cache without parsing.
  __7z_file* again = nullptr;
  ASSERT_EQ(_7z_file_open(paths[4].c_str(), &again), _7ZERR_NONE);
  EXPECT_EQ(again, opened[4]);
  // A cached archive keeps its parsed headers but no open file.
  EXPECT_EQ(again->archiveStream.file, nullptr);
  // Extraction reopens the file.
  uint8_t b = 0xFF;
  uint32_t written = 0;
  // Selects the member directly instead of through a search. Archive c4 holds the single byte 4,
  // which the load must return.
  again->curr_file_idx = 0;
  EXPECT_EQ(_7z_file_decompress(again, &b, 1, &written), _7ZERR_NONE);
  EXPECT_EQ(b, 4);
  _7z_file_close(again);
  // Closing puts the archive back at the front as the newest entry, whatever slot it was taken
  // from.
  EXPECT_EQ(Un7zCacheSlot(0), again);
  _7z_file_cache_clear();
  EXPECT_EQ(Un7zCacheSlot(0), nullptr);
}

TEST(SevenZip, SearchByCrcAndName) {
  TempDir dir;
  Bytes a = {1, 2}, b = {3, 4, 5};
  std::string path = (dir / "s.7z").string();
  Write7z(path, Make7zCopy({{u"Alpha.BIN", a}, {u"beta.bin", b}}, 0), 0);
  __7z_file* s = nullptr;
  ASSERT_EQ(_7z_file_open(path.c_str(), &s), _7ZERR_NONE);
  // When both flags are set, CRC and name must belong to the same member: the CRC of a with the
  // name of b gives -1. With neither flag set nothing matches, even if both values are right.
  struct Case {
    uint32_t crc;
    const char* name;
    bool by_crc, by_name;
    int want;
  } cases[] = {
      {Crc(b), nullptr, true, false, 1},   {0, "ALPHA.bin", false, true, 0}, {0, "beta.bi", false, true, -1},
      {Crc(a), "beta.bin", true, true, -1}, {Crc(b), "BETA.BIN", true, true, 1}, {Crc(a), "alpha.bin", false, false, -1},
  };
  for (const Case& c : cases) {
    int len = c.name ? static_cast<int>(std::strlen(c.name)) : 0;
    EXPECT_EQ(_7z_search_crc_match(s, c.crc, c.name, len, c.by_crc, c.by_name), c.want) << (c.name ? c.name : "-");
    // Only a hit is checked for the selected index and length; nothing is asked of them after a
    // miss.
    if (c.want >= 0) {
      EXPECT_EQ(s->curr_file_idx, c.want);
      EXPECT_EQ(s->curr_length, c.want ? b.size() : a.size());
    }
  }
  _7z_file_close(s);
  _7z_file_cache_clear();
}

// A 7z whose packed data and header lie beyond 2.5 GiB (a sparse file).
TEST(SevenZip, ArchiveBeyondTwoGigabytes) {
  TempDir dir;
  Bytes a = RandomBytes(1000, 10), b = TextBytes(2000);
  // The hole is 2,621,440,000 bytes, above the largest signed 32-bit offset of 2,147,483,647. The
  // same value must go to Make7zCopy, which records it as the pack position, and to Write7z, which
  // seeks over it.
  uint64_t hole = 2500ull << 20;
  Write7z(dir / "big.7z", Make7zCopy({{u"a", a}, {u"b", b}}, hole), hole);
  CheckArchive((dir / "big").string(), {{"a", a}, {"b", b}}, "beyond 2 GiB");
  _7z_file_cache_clear();
}

}  // namespace
