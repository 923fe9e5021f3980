// toolkit_demo end to end: a package made by the package format's Python
// packer from markup written here, rendered at 96 and 144 DPI and checked
// with Pillow; clicks through injected steps; bad switches and skins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"

namespace {

using UiLib::testing::numpyCheck;

constexpr char kMarkup[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200">
  <RelativeLayout bkcolor="#FFFFFFFF">
    <Button name="closebtn" bkcolor="#FF00FF00" width="100" height="40" layout_gravity="right bottom"
            padding="5,5,5,5"/>
    <Label name="hello" text="Hello" textcolor="#FFFFFFFF" bkcolor="#FF0000FF" width="120" height="30"
           layout_gravity="left top" padding="5,5,5,5"/>
  </RelativeLayout>
</Window>)";

class ToolkitDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.file("main.xml")) << kMarkup;
    const auto packed = vantel::testing::runProcess(
        {"/usr/bin/python3", ZP_PACK, "pack", package(), "stored:e2e\\main.xml=" + dir_.file("main.xml")});
    ASSERT_EQ(packed.status, 0) << packed.describe();
  }
  std::string package() const { return dir_.file("e2e.vqz"); }
  vantel::testing::ProcessResult demo(std::vector<std::string> args) const {
    args.insert(args.begin(), TOOLKIT_DEMO);
    return vantel::testing::runProcess(args);
  }

  vantel::testing::TempDir dir_{"toolkit-demo-"};
};

// Pillow reads the PNG: its size, pure green exactly in the button's box,
// blue with white ink in the label's, white everywhere else.
constexpr char kCheckPicture[] = R"(
from PIL import Image
im = Image.open(sys.argv[1])
w, h = int(sys.argv[2]), int(sys.argv[3])
green = [int(v) for v in sys.argv[4].split(',')]
blue = [int(v) for v in sys.argv[5].split(',')]
assert im.mode == 'RGB' and im.size == (w, h), (im.mode, im.size)
a = np.asarray(im).astype(int)
is_green = np.all(a == [0, 255, 0], axis=2)
ys, xs = np.nonzero(is_green)
assert (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1) == tuple(green), (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
assert is_green.sum() == (green[2] - green[0]) * (green[3] - green[1])
label = a[blue[1]:blue[3], blue[0]:blue[2]]
blueish = (label[..., 2] == 255) & (label[..., 0] == label[..., 1])
assert blueish.all(), 'label box not blue and white'
assert (np.all(label == [0, 0, 255], axis=2)).sum() > 0.8 * label.shape[0] * label.shape[1]
assert (label[..., 0] > 200).sum() > 10, 'no white ink'
rest = np.ones((h, w), bool)
rest[green[1]:green[3], green[0]:green[2]] = False
rest[blue[1]:blue[3], blue[0]:blue[2]] = False
assert np.all(a[rest] == 255), np.argwhere(~np.all(a == 255, axis=2) & rest)[:3]
print('ok')
)";

TEST_F(ToolkitDemo, RendersTheMarkupAtTwoDpis) {
  struct Case {
    int dpi;
    int width, height;
    std::string green, blue;
  };
  const Case cases[] = {
      {96, 300, 200, "195,155,295,195", "5,5,125,35"},
      {144, 450, 300, "292,232,442,292", "8,8,188,53"},  // a padding of 5 scales to 7.5, rounded up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    const std::string png = dir_.file("shot" + std::to_string(c.dpi) + ".png");
    const auto run = demo({"--package=" + package(), "--markup=Plenko\\e2e\\main.xml", "--dpi=" + std::to_string(c.dpi),
                           "--render=" + png});
    ASSERT_EQ(run.status, 0) << run.describe();
    EXPECT_NE(run.out.find("size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                           " dpi=" + std::to_string(c.dpi)),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("rendered " + png), std::string::npos) << run.out;
    EXPECT_EQ(numpyCheck(kCheckPicture, {png, std::to_string(c.width), std::to_string(c.height), c.green, c.blue}), "");
  }
}

TEST_F(ToolkitDemo, ClicksThroughInjectedSteps) {
  const std::string markup = "--markup=Plenko\\e2e\\main.xml";
  const auto clicked = demo({"--package=" + package(), markup, "--inject=move:10,100;click:245,175"});
  ASSERT_EQ(clicked.status, 0) << clicked.describe();
  const size_t notify = clicked.out.find("notify click sender=closebtn wparam=0 lparam=0\n");
  ASSERT_NE(notify, std::string::npos) << clicked.out;
  EXPECT_NE(clicked.out.find("closed code=1\n", notify), std::string::npos) << clicked.out;
  // Down inside, up outside: no click, the window stays open.
  const auto away = demo({"--package=" + package(), markup, "--inject=down:245,175;move:20,20;up:20,20"});
  ASSERT_EQ(away.status, 0) << away.describe();
  EXPECT_EQ(away.out.find("notify click"), std::string::npos) << away.out;
  EXPECT_NE(away.out.find("\nopen\n"), std::string::npos) << away.out;
}

// The lines of the accessibility dump ("a11y DEPTH role=..."), in order.
std::vector<std::string> dumpLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("a11y ", 0) == 0) lines.push_back(line);
  return lines;
}

unsigned stateOf(const std::string& line) {
  const size_t at = line.find("state=0x");
  return at == std::string::npos ? 0 : unsigned(std::stoul(line.substr(at + 8), nullptr, 16));
}

// "rect=X,Y,W,H" of a dump line.
std::vector<int> rectOf(const std::string& line) {
  std::vector<int> rect;
  std::istringstream in(line.substr(line.find(" rect=") + 6));
  for (std::string part; rect.size() < 4 && std::getline(in, part, rect.size() < 3 ? ',' : ' ');)
    rect.push_back(std::stoi(part));
  return rect;
}

TEST_F(ToolkitDemo, AccessibilityDumpAndEvents) {
  const std::string markup = "--markup=Plenko\\e2e\\main.xml";
  const auto run = demo({"--package=" + package(), markup, "--a11y-dump"});
  ASSERT_EQ(run.status, 0) << run.describe();
  const std::vector<std::string> lines = dumpLines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  // The client root (named from the window's title) with the layout as its one child.
  EXPECT_EQ(lines[0].rfind("a11y 0 role=10 ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" name=\"toolkit_demo\" "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" children=1"), std::string::npos) << lines[0];
  // Locations are on the screen, where the window stands centred.
  const std::vector<int> window = rectOf(lines[0]);
  ASSERT_EQ(window.size(), 4u);
  EXPECT_EQ(window[2], 300);
  EXPECT_EQ(window[3], 200);
  const auto inWindow = [&](const std::string& line) {
    std::vector<int> r = rectOf(line);
    r[0] -= window[0];
    r[1] -= window[1];
    return r;
  };
  EXPECT_NE(lines[1].find("a11y 1 role=16 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" children=2"), std::string::npos) << lines[1];
  // The button: a push button (43), focusable; the label: static text (41) named "Hello".
  EXPECT_EQ(lines[2].rfind("a11y 2 role=43 ", 0), 0u) << lines[2];
  EXPECT_TRUE(stateOf(lines[2]) & 0x100000) << lines[2];
  EXPECT_EQ(inWindow(lines[2]), (std::vector<int>{195, 155, 100, 40})) << lines[2];
  EXPECT_EQ(lines[3].rfind("a11y 2 role=41 ", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find(" name=\"Hello\" value=\"\" rect="), std::string::npos) << lines[3];
  EXPECT_EQ(inWindow(lines[3]), (std::vector<int>{5, 5, 120, 30})) << lines[3];
  EXPECT_EQ(run.out.find("a11y-event"), std::string::npos) << run.out;

  // Hiding the label announces it and takes it out of the tree.
  const auto hidden =
      demo({"--package=" + package(), markup, "--a11y-dump", "--inject=hide:hello;show:hello;hide:hello"});
  ASSERT_EQ(hidden.status, 0) << hidden.describe();
  const size_t hide = hidden.out.find("a11y-event 0x8003 object=");
  ASSERT_NE(hide, std::string::npos) << hidden.out;
  EXPECT_NE(hidden.out.find(" child=0\n", hide), std::string::npos) << hidden.out;
  const size_t show = hidden.out.find("a11y-event 0x8002 object=");
  ASSERT_NE(show, std::string::npos) << hidden.out;
  EXPECT_LT(hide, show);
  EXPECT_NE(hidden.out.find("a11y-event 0x8003 object=", show), std::string::npos) << hidden.out;
  const std::vector<std::string> after = dumpLines(hidden.out);
  ASSERT_EQ(after.size(), 3u) << hidden.out;
  EXPECT_NE(after[1].find(" children=1"), std::string::npos) << after[1];
  // Without the dump no event is announced; an unknown name is a bad step.
  const auto quiet = demo({"--package=" + package(), markup, "--inject=hide:hello"});
  EXPECT_EQ(quiet.status, 0) << quiet.describe();
  EXPECT_EQ(quiet.out.find("a11y"), std::string::npos) << quiet.out;
  EXPECT_EQ(demo({"--package=" + package(), markup, "--inject=hide:nothing"}).status, 2);
}

// Every failure ends with one line that names the file and the reason.
TEST_F(ToolkitDemo, BadInputAndBrokenSkins) {
  std::ofstream(dir_.file("random.vqz")) << std::string(4096, '\x5a');
  std::ofstream(dir_.file("broken.xml")) << "<Window><RelativeLayout";
  const auto packed = vantel::testing::runProcess({"/usr/bin/python3", ZP_PACK, "pack", dir_.file("broken.vqz"),
                                                   "stored:e2e\\main.xml=" + dir_.file("broken.xml")});
  ASSERT_EQ(packed.status, 0) << packed.describe();
  const std::string markup = "--markup=Plenko\\e2e\\main.xml";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;  // what the last line of standard error holds
  };
  const Case cases[] = {
      {{"--nonsense"}, 2, "--nonsense: unknown option"},
      {{"--dpi=abc"}, 2, "--dpi=abc: dots per inch must be 48 to 480"},
      {{"--package=" + dir_.file("none.vqz")},
       2,
       "cannot read the package " + dir_.file("none.vqz") + ": No such file"},
      {{"--package=" + package(), markup, "--inject=@" + dir_.file("none.txt")},
       2,
       "cannot read the steps from " + dir_.file("none.txt") + ": No such file"},
      {{"--package=" + package(), markup, "--inject=jump:1,2"}, 2, "bad step \"jump:1,2\""},
      {{"--package=" + package(), markup, "--inject=click:1"}, 2, "bad step \"click:1\""},
      // With the accessibility client held (the leak check fails the run
      // if the bad step's way out forgets it).
      {{"--package=" + package(), markup, "--a11y-dump", "--inject=bogus:1"}, 2, "bad step \"bogus:1\""},
      {{"--package=" + package(), "--markup=Plenko\\e2e\\missing.xml"},
       1,
       "the window cannot be made from Plenko\\e2e\\missing.xml in " + package() +
           ": markup builder: Plenko\\e2e\\missing.xml: not in the skin"},
      {{"--package=" + dir_.file("broken.vqz"), markup},
       1,
       "the window cannot be made from Plenko\\e2e\\main.xml in " + dir_.file("broken.vqz") +
           ": markup builder: Plenko\\e2e\\main.xml: "},
      {{"--package=" + dir_.file("random.vqz")}, 1, dir_.file("random.vqz") + " is not a skin package"},
      {{"--package=" + package(), markup, "--render=/nonexistent/dir/x.png"},
       3,
       "cannot write /nonexistent/dir/x.png: No such file"},
      {{"--package=" + package(), markup, "--desktop=/nonexistent/dir/x.png"},
       3,
       "cannot write /nonexistent/dir/x.png: No such file"},
      // Files of any kind: a folder is said to be one (it once ended the
      // process with an uncaught exception), and a device or pipe is read
      // within the bound of what it should hold (it was once read whole,
      // endlessly for /dev/zero): a package from its header on.
      {{"--package=" + dir_.path()}, 2, "cannot read the package " + dir_.path() + ": Is a directory"},
      {{"--package=" + package(), markup, "--inject=@" + dir_.path()},
       2,
       "cannot read the steps from " + dir_.path() + ": Is a directory"},
      {{"--package=/dev/zero"}, 1, "/dev/zero is not a skin package"},
      {{"--package=/dev/urandom"}, 1, "/dev/urandom is not a skin package"},
      {{"--package=" + package(), markup, "--inject=@/dev/zero"},
       2,
       "cannot read the steps from /dev/zero: larger than 1048576 bytes"},
      // A loose argument is a bad switch, not one passed over.
      {{"--package=" + package(), markup, "main.xml"}, 2, "main.xml: no loose arguments are taken"},
      {{"--package=" + package(), "--", markup}, 2, markup + ": no loose arguments are taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto run = demo(c.args);
    EXPECT_EQ(run.status, c.status) << run.describe();
    // The last line the program wrote in its own name (a refused argument
    // is followed by the usage's first line and a pointer to --help).
    const size_t at = run.err.rfind("\ntoolkit_demo: ");
    const std::string last = run.err.substr(at == std::string::npos ? 0 : at + 1);
    EXPECT_EQ(last.rfind("toolkit_demo: ", 0), 0u) << run.err;
    EXPECT_NE(last.substr(0, last.find('\n')).find(c.line), std::string::npos) << run.err;
  }
}

// A picture that cannot be written whole (the folder's disk fills after its
// first kilobyte) fails with status 3 and its reason, and the file at its
// path keeps its bytes, where it was once left cut short; one that can be
// written then takes that file's place.
TEST_F(ToolkitDemo, APictureNotWrittenWholeLeavesTheFileAsItWas) {
  const std::string folder = std::filesystem::canonical(dir_.path()).string() + "/pictures";
  const std::string picture = folder + "/shot.png";
  std::filesystem::create_directories(folder);
  const std::string old(4000, 'o');
  const vantel::testing::ProcessOptions fullDisk{
      .env = {std::string("LD_PRELOAD=") + FULL_DISK_PRELOAD, "FULL_DISK_FOLDER=" + folder, "FULL_DISK_BYTES=1024"}};
  for (const std::string& option : {"--render=" + picture, "--desktop=" + picture, "--inject=render:" + picture}) {
    SCOPED_TRACE(option);
    std::ofstream(picture, std::ios::binary) << old;
    const auto run = vantel::testing::runProcess({TOOLKIT_DEMO, option}, fullDisk);
    EXPECT_EQ(run.status, 3) << run.describe();
    EXPECT_NE(run.err.find("toolkit_demo: cannot write " + picture + ": No space left on device\n"), std::string::npos)
        << run.describe();
    EXPECT_EQ(vantel::testing::readFileBytes(picture), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "a file was left beside the picture";
  }
  const auto written = demo({"--render=" + picture});
  ASSERT_EQ(written.status, 0) << written.describe();
  const std::string png = vantel::testing::readFileBytes(picture);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_GT(png.size(), 1024u) << "too small to meet the full disk above";
}

// Window sizes past the screens (1920 x 1080 here) are clamped, with a line
// naming the attribute, and the window renders at the clamped size; a small
// package whose markup inflates to 200 MiB is refused by the markup's cap
// (status 1, the reason named) within 512 MiB, where it once took 1.4 GB.
TEST_F(ToolkitDemo, OversizedWindowsAndMarkupAreBounded) {
  const char* kRuns = R"(
import os, resource, subprocess
from PIL import Image
demo, packer, d = sys.argv[1], sys.argv[2], sys.argv[3]
def pack(name, markup):
    open(d + '/m.xml', 'wb').write(markup)
    subprocess.run(['/usr/bin/python3', packer, 'pack', d + '/' + name, 'compressed:h\\main.xml=' + d + '/m.xml'],
                   check=True)
    return d + '/' + name
body = b'<RelativeLayout bkcolor="#FF00FF00"/></Window>'
for size, clamped in (('1920,1080', False), ('1921,1081', True), ('100000,100000', True),
                      ('2147483647,2147483647', True)):
    path = pack('s.vqz', b'<Window size="' + size.encode() + b'">' + body)
    render = ['--render=' + d + '/s.png'] if size == '1921,1081' else []
    r = subprocess.run([demo, '--package=' + path, '--markup=Plenko\\h\\main.xml'] + render,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, (size, r.returncode, r.stderr[-500:])
    assert 'window id=' in r.stdout and 'size=1920x1080' in r.stdout, (size, r.stdout)
    assert ('window size ' in r.stderr) == clamped, (size, r.stderr)
    if render:
        assert Image.open(d + '/s.png').size == (1920, 1080)
big = pack('big.vqz', b'<Window size="100,100">' + body + b' ' * (200 << 20))
assert os.path.getsize(big) < 300 * 1024, os.path.getsize(big)
r = subprocess.run([demo, '--package=' + big, '--markup=Plenko\\h\\main.xml'], capture_output=True, text=True,
                   timeout=120)
assert r.returncode == 1, (r.returncode, r.stderr[-500:])
assert r.stderr.splitlines()[-1].startswith('toolkit_demo: the window cannot be made from Plenko\\h\\main.xml'), r.stderr
assert 'Markup larger than 4 MiB' in r.stderr.splitlines()[-1], r.stderr
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
assert peak < 512 * 1024, peak
print('ok')
)";
  EXPECT_EQ(numpyCheck(kRuns, {TOOLKIT_DEMO, ZP_PACK, dir_.path()}), "");
}

// Hostile skins, one run each, with the children's peak resident size read
// by Python's getrusage: a null root (status 1 with a line naming why) or the
// window without the bad part (status 0), and never more than 512 MiB.
TEST_F(ToolkitDemo, HostileSkinsStayBoundedInTimeAndMemory) {
  const char* kRuns = R"(
import os, random, resource, struct, subprocess, zlib
demo, packer, d = sys.argv[1], sys.argv[2], sys.argv[3]
def pack(name, files):
    args = ['/usr/bin/python3', packer, 'pack', d + '/' + name]
    for fname, data in files.items():
        path = d + '/' + fname.replace('\\', '_')
        open(path, 'wb').write(data)
        args.append('stored:' + fname + '=' + path)
    subprocess.run(args, check=True)
    return d + '/' + name
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
huge = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 6, 0, 0, 0))
huge += chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b'')
good = open(sys.argv[4], 'rb').read()
random.seed(7)
cases = {
    'random': (bytes(random.getrandbits(8) for _ in range(5000)), None),
    'truncated': (open(pack('whole.vqz', {'h\\main.xml': good}), 'rb').read()[:100], None),
    'missing markup': (None, {'h\\other.xml': good}),
    'single quotes': (None, {'h\\main.xml': b"<Window size='300,200'><RelativeLayout bkcolor='#FFFFFFFF'/></Window>"}),
    'self include': (None, {'h\\main.xml': b'<Window><VerticalLayout><Include source="Plenko\\h\\main.xml"/></VerticalLayout></Window>'}),
    'deep nesting': (None, {'h\\main.xml': b'<Window>' + b'<VerticalLayout>' * 100000 + b'</VerticalLayout>' * 100000 + b'</Window>'}),
    'huge picture': (None, {'h\\main.xml': b'<Window size="100,100"><VerticalLayout bkimage="file=\'Plenko\\h\\huge.png\'"/></Window>',
                            'h\\huge.png': huge}),
}
for name, (raw, files) in cases.items():
    path = d + '/' + name.replace(' ', '_') + '.vqz'
    if raw is not None:
        open(path, 'wb').write(raw)
    else:
        path = pack(name.replace(' ', '_') + '.vqz', files)
    r = subprocess.run([demo, '--package=' + path, '--markup=Plenko\\h\\main.xml', '--render=' + d + '/h.png'],
                       capture_output=True, text=True, timeout=120)
    if r.returncode == 1:
        assert r.stderr.splitlines()[-1].startswith('toolkit_demo: '), (name, r.stderr[-300:])
    else:
        assert r.returncode == 0, (name, r.returncode, r.stderr[-300:])
    assert 'ERROR: AddressSanitizer' not in r.stderr and 'runtime error' not in r.stderr, (name, r.stderr[-500:])
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
assert peak < 512 * 1024, peak
print('ok')
)";
  EXPECT_EQ(numpyCheck(kRuns, {TOOLKIT_DEMO, ZP_PACK, dir_.path(), dir_.file("main.xml")}), "");
}

// Over the real wire: a Python peer written from the platform notes reads
// the window's shared-memory surface (equal to the PNG) and posts WM_CLOSE
// with wParam 7 to the window's socket; the demo reports that code.
TEST_F(ToolkitDemo, AHeldWindowIsReadAndClosedByAnotherProcess) {
  const char* kPeer = R"(
import os, socket, struct, subprocess, time
from PIL import Image
demo, package, d = sys.argv[1], sys.argv[2], sys.argv[3]
rt = d + '/rt'
os.makedirs(rt, exist_ok=True)
os.chmod(rt, 0o700)  # the runtime folder must be the user's alone
env = dict(os.environ, VANTEL_RUNTIME_DIR=rt)
png = d + '/held.png'
p = subprocess.Popen([demo, '--package=' + package, '--markup=Plenko\\e2e\\main.xml', '--render=' + png, '--hold'],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
wid = None
while True:
    line = p.stdout.readline()
    assert line, p.stderr.read()[-500:]
    if line.startswith('window id='):
        wid = int(line.split()[1].split('=')[1])
    if line.startswith('rendered'):
        break
raw = open('/dev/shm/vantel.%d.surface.%d' % (os.getuid(), wid), 'rb').read()
w, h, stride, frame, seq = struct.unpack('<5I', raw[:20])
assert seq % 2 == 0
px = np.frombuffer(raw[64:64 + stride * h], np.uint8).reshape(h, stride // 4, 4)[:, :w, :]
rgb = px[..., [2, 1, 0]]
ref = np.asarray(Image.open(png))
assert rgb.shape == ref.shape and np.array_equal(rgb, ref), (rgb.shape, ref.shape)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(rt + '/windows/%d' % wid)
body = struct.pack('<IIQq', 0, 0x0010, 7, 0)
s.sendall(struct.pack('<I', len(body)) + body)
out, err = p.communicate(timeout=60)
s.close()
assert p.returncode == 0, (p.returncode, err[-500:])
assert out.strip().endswith('closed code=7'), out
print('ok')
)";
  EXPECT_EQ(numpyCheck(kPeer, {TOOLKIT_DEMO, package(), dir_.path()}), "");
}

// Text sizes and the screen: a theme's default font (sizes in 96-DPI units)
// grows with the screen's DPI; the stock GUI font, which the demo's own skin
// falls back on, does not (markup Font elements: the builder's tests). numpy
// measures the rows of ink in the label at 96 and 144 DPI.
TEST_F(ToolkitDemo, TextHeightFollowsTheDpiForAThemeFontNotForTheStockFont) {
  const auto write = [this](const std::string& name, const std::string& text) {
    std::ofstream(dir_.file(name)) << text;
    return "stored:e2e\\" + name + "=" + dir_.file(name);
  };
  const std::string label =
      "<Label text=\"Hxgq Hxgq\" textcolor=\"#FF000000\" bkcolor=\"#FFFFFFFF\" width=\"180\" height=\"50\"/>";
  const std::vector<std::string> entries = {
      write("plain.xml", "<Window size=\"200,60\">" + label + "</Window>"),
      write("nofont.xml", "<Theme><Color id=\"x\" color=\"#FF000000\"/></Theme>"),
      write("font.xml", "<Theme><Font id=\"body\" name=\"DejaVu Sans\" size=\"12\" default=\"true\"/></Theme>"),
  };
  std::vector<std::string> pack = {"/usr/bin/python3", ZP_PACK, "pack", dir_.file("fonts.vqz")};
  pack.insert(pack.end(), entries.begin(), entries.end());
  const auto packed = vantel::testing::runProcess(pack);
  ASSERT_EQ(packed.status, 0) << packed.describe();
  struct Case {
    const char* what;
    const char* markup;
    const char* theme;
    const char* ratio;  // of the ink heights, 144 over 96
  };
  const Case cases[] = {
      {"stock GUI font", "plain.xml", "nofont.xml", "1.0"},
      {"theme font", "plain.xml", "font.xml", "1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> pictures;
    for (const int dpi : {96, 144}) {
      const std::string png = dir_.file(std::string(c.markup) + c.theme + std::to_string(dpi) + ".png");
      const auto run =
          demo({"--package=" + dir_.file("fonts.vqz"), std::string("--markup=Plenko\\e2e\\") + c.markup,
                std::string("--theme=Plenko\\e2e\\") + c.theme, "--dpi=" + std::to_string(dpi), "--render=" + png});
      ASSERT_EQ(run.status, 0) << run.describe();
      pictures.push_back(png);
    }
    EXPECT_EQ(numpyCheck(R"(
from PIL import Image
def ink_rows(path):
    a = np.asarray(Image.open(path).convert('L')).astype(int)
    rows = np.nonzero((a < 128).any(axis=1))[0]
    assert rows.size > 0, path
    return rows[-1] - rows[0] + 1
h96, h144 = ink_rows(sys.argv[1]), ink_rows(sys.argv[2])
ratio = float(sys.argv[3])
assert abs(h144 - ratio * h96) <= 2, (h96, h144, ratio)
print('ok')
)",
                         {pictures[0], pictures[1], c.ratio}),
              "");
  }
}

TEST_F(ToolkitDemo, ItsOwnSkinRenders) {
  const std::string png = dir_.file("own.png");
  const auto run = demo({"--render=" + png, "--inject=move:60,60;wait:100"});
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_NE(run.out.find("size=320x220 dpi=96"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("notify windowinit"), std::string::npos) << run.out;
  // The column layout in its nine-grid frame (96 x 110 at 12 from the right,
  // 44 from the top, inset 8): the bars centred across, the frame's 2-pixel
  // edge stretched down its side, its rounded corner letting the window's
  // colour through.
  EXPECT_EQ(numpyCheck(R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
def box(colour):
    ys, xs = np.nonzero(np.all(a == colour, axis=2))
    return (xs.min(), ys.min(), xs.max() + 1, ys.max() + 1)
assert box([32, 160, 64]) == (238, 90, 282, 106), box([32, 160, 64])
assert box([192, 32, 32]) == (246, 117, 274, 133), box([192, 32, 32])
assert list(a[100, 212]) == [48, 112, 208] and list(a[100, 213]) == [48, 112, 208], a[100, 210:216]
assert list(a[100, 214]) == [236, 242, 252], a[100, 214]
assert list(a[44, 212]) == [244, 246, 250], a[44, 212]
print('ok')
)",
                       {png}),
            "");
}

// The demo skin's "Dialog" button opens the kit's common dialog; the desktop
// picture holds both windows plus 8 grey pixels, and the dialog (the theme's
// background colour) has its drop shadow over the main window: dark just
// outside it, the main window's own colour beyond the 19 pixels.
TEST_F(ToolkitDemo, TheDesktopShowsTheDialogAndItsShadow) {
  struct Case {
    int dpi;
    std::string click, size;
    int dialogWidth, dialogHeight;
  };
  for (const Case& c :
       {Case{96, "click:57,192", "336x236", 260, 140}, Case{144, "click:85,288", "496x346", 390, 210}}) {
    SCOPED_TRACE(c.dpi);
    const std::string png = dir_.file("desktop" + std::to_string(c.dpi) + ".png");
    const auto run = demo({"--dpi=" + std::to_string(c.dpi), "--inject=" + c.click + ";wait:100", "--desktop=" + png});
    ASSERT_EQ(run.status, 0) << run.describe();
    EXPECT_NE(run.out.find("notify click sender=dialogbtn"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("rendered " + png + " " + c.size), std::string::npos) << run.out;
    EXPECT_EQ(numpyCheck(R"(
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dw, dh = int(sys.argv[2]), int(sys.argv[3])
assert np.all(a[:8] == 128) and np.all(a[-8:] == 128), 'no grey margin'
body = np.all(a == [248, 250, 253], axis=2)
ys, xs = np.nonzero(body)
left, top, right, bottom = xs.min(), ys.min(), xs.max() + 1, ys.max() + 1
assert (right - left, bottom - top) == (dw, dh), (left, top, right, bottom)
mid = (top + bottom) // 2
near, far = a[mid, left - 3], a[mid, left - 19 - 3]
assert np.all(near < [244 - 20, 246 - 20, 250 - 20]), near
assert list(far) == [244, 246, 250], far
assert np.all(a[top:top + (bottom - top) * 6 // 10, left:right] < 100, axis=2).sum() > 20, 'no text above the buttons'
print('ok')
)",
                         {png, std::to_string(c.dialogWidth), std::to_string(c.dialogHeight)}),
              "");
  }
}

}  // namespace
