// The control hosted by zelkor-host in atl.dll's host window: every member through
// IDispatch::Invoke with the results the host relies on, the checks of the type library,
// null and 100 KB texts, the stock BackColor, the About box and the property pages, and the
// same results after the control's window is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostRun.h"
#include "TempFolder.h"

namespace {

// A command and its expected line stay in one row, so a table can be turned into a host script and
// its output compared by position.
struct Case {
    std::string command;  // a zelkor-host command
    std::string result;   // the expected "result ..." line
};

// The spaces at both ends belong to the line format, because R joins name, OK and value without
// adding any of its own.
const char OK[] = " hr=0x00000000 ";
// VARIANT_TRUE is -1, so a true result is printed as bool:-1 and not as bool:1.
const char T[] = "bool:-1";
const char F[] = "bool:0";

// Builds the whole line of a call that succeeded: R("SetIPPort", T) gives "result SetIPPort
// hr=0x00000000 bool:-1". Rows that expect a failing HRESULT spell their line out, since OK holds
// the success code.
std::string R(const std::string& name, const std::string& value) { return "result " + name + OK + value; }

// Results that do not depend on files in the panel's list.
std::vector<Case> MethodTable(const std::string& emptyFile, const std::string& sizedFile) {
    return {
        {"call SetIPPort 192.168.100.200 10001", R("SetIPPort", T)},
        {"call SetIPPort 10.0.0.1 10001", R("SetIPPort", T)},
        {"call SetIPPort 12345678901234567890 10001", R("SetIPPort", T)},
        {"call SetIPPort null 10001", R("SetIPPort", F)},
        {"call SetIPPort big:100000 1", R("SetIPPort", T)},
        {"call SetUploadTypeName Files Folder", R("SetUploadTypeName", T)},
        {"call SetUploadTypeName null null", R("SetUploadTypeName", T)},
        {"call SetUploadTypeName big:100000 big:100000", R("SetUploadTypeName", T)},
        {"call SetUploadToServerPath ab 500", R("SetUploadToServerPath", F)},
        {"call SetUploadToServerPath /data 0", R("SetUploadToServerPath", F)},
        {"call SetUploadToServerPath /data 500", R("SetUploadToServerPath", T)},
        {"call SetUploadToServerPath null 500", R("SetUploadToServerPath", F)},
        {"call SetFileProperty \"<a/>\"", R("SetFileProperty", "long:0")},
        {"call SetFileProperty big:100000", R("SetFileProperty", "long:0")},
        {"call GetFilesList", R("GetFilesList", "bstr(0):\"\"")},
        {"call StopUpload", R("StopUpload", T)},
        {"call StartUpload", R("StartUpload", F)},
        {"call SetLimitFileExt", R("SetLimitFileExt", "empty")},
        {"call SetLimitFileExtEx exe,lik", R("SetLimitFileExtEx", "empty")},
        {"call SetLimitFileExtEx null", R("SetLimitFileExtEx", "empty")},
        {"call SetUploadPath ab", R("SetUploadPath", F)},
        {"call SetUploadPath abc", R("SetUploadPath", T)},
        {"call SetUploadPath null", R("SetUploadPath", F)},
        {"call SetUploadPath big:100000", R("SetUploadPath", T)},
        {"call SetLimitSizeForTotal 0", R("SetLimitSizeForTotal", F)},
        {"call SetLimitSizeForTotal -5", R("SetLimitSizeForTotal", F)},
        {"call SetLimitSizeForTotal 10240", R("SetLimitSizeForTotal", T)},
        {"call SetLimitSizeForFile 0", R("SetLimitSizeForFile", F)},
        {"call SetLimitSizeForFile 2048", R("SetLimitSizeForFile", T)},
        {"call SetFilterFileName .txt,.bin", R("SetFilterFileName", T)},
        {"call SetFilterFileName null", R("SetFilterFileName", T)},
        {"call SetDNSPort localhost 10001", R("SetDNSPort", T)},
        {"call SetDNSPort no-such-host.invalid 10001", R("SetDNSPort", F)},
        {"call SetDNSPort null 10001", R("SetDNSPort", F)},
        {"call SetDNSPort big:100000 10001", R("SetDNSPort", F)},
        {"call SetMultiDirSeries 3", R("SetMultiDirSeries", T)},
        {"call SetMultiDirSeries -1", R("SetMultiDirSeries", T)},
        {"call IsUploadSucc", R("IsUploadSucc", F)},
        {"call RemoveSvrFiles a.txt", R("RemoveSvrFiles", F)},
        {"call RemoveSvrFiles null", R("RemoveSvrFiles", F)},
        {"call GetFilesListEx 0", R("GetFilesListEx", "bstr(0):\"\"")},
        {"call GetFilesListEx 0xFFFF", R("GetFilesListEx", "bstr(0):\"\"")},
        {"call GetMasterFileName", R("GetMasterFileName", "bstr(0):\"\"")},
        {"call SetNotifyType bool:1", R("SetNotifyType", "empty")},
        {"call SetNotifyType bool:0", R("SetNotifyType", "empty")},
        {"call RegisterMsgCB 0 0", R("RegisterMsgCB", T)},
        {"call ReUpload", R("ReUpload", F)},
        {"call ShowUploadType bool:1 5", R("ShowUploadType", T)},
        {"call ShowUploadType bool:0 6", R("ShowUploadType", T)},
        {"call ShowUploadType bool:0 0", R("ShowUploadType", T)},
        {"call ShowUploadType bool:0 1", R("ShowUploadType", T)},
        {"call GetFileSize \"C:\\no\\such\\file.txt\"", R("GetFileSize", "long:-1")},
        {"call GetFileSize null", R("GetFileSize", "long:-1")},
        {"call GetFileSize big:100000", R("GetFileSize", "long:-1")},
        {"call GetFileSize \"" + emptyFile + "\"", R("GetFileSize", "long:0")},
        {"call GetFileSize \"" + sizedFile + "\"", R("GetFileSize", "long:1234")},
        // The type library's checks: counts, types, names.
        {"call SetIPPort", "result SetIPPort hr=0x8002000E"},
        {"call SetIPPort 1.2.3.4 10001 7", "result SetIPPort hr=0x8002000E"},
        {"call GetFilesList 1", "result GetFilesList hr=0x8002000E"},
        {"call SetLimitSizeForFile abc", "result SetLimitSizeForFile hr=0x80020005 argerr=0"},
        {"call SetIPPort 1.2.3.4 xyz", "result SetIPPort hr=0x80020005 argerr=0"},
        {"call ShowUploadType maybe 1", "result ShowUploadType hr=0x80020005 argerr=1"},
        {"call SetLimitSizeForFile real:3.0", R("SetLimitSizeForFile", T)},
        {"call SetIPPort long:5 long:6", R("SetIPPort", T)},
        {"call NoSuchMethod", "result NoSuchMethod hr=0x80020006"},
        {"invoke 99 1", "result 99 hr=0x80020003"},
        {"invoke 1 2 a 1", "result 1 hr=0x80020003"},
    };
}

// Keeps the order of the table, which ExpectResults depends on when it pairs the nth result line
// with the nth row.
std::vector<std::string> Commands(const std::vector<Case>& table) {
    std::vector<std::string> commands;
    for (const Case& c : table) commands.push_back(c.command);
    return commands;
}

// Pairs result lines with rows by index. firstResult is the number of result lines to skip when
// commands ahead of the table print their own; the callers here pass 0.
void ExpectResults(const std::vector<std::string>& output, const std::vector<Case>& table, size_t firstResult) {
    std::vector<std::string> results;
    // Events, dialogs and other output may come between results, so only lines that begin with
    // "result " are kept. rfind with position 0 tests just the start of the line.
    for (const std::string& line : output)
        if (line.rfind("result ", 0) == 0) results.push_back(line);
    // Must come before the loop, which would otherwise index past the end of results if the host
    // stopped early. A fatal assertion in a helper returns only from the helper, so the calling
    // test still runs its remaining checks.
    ASSERT_GE(results.size(), firstResult + table.size()) << JoinLines(output);
    // A non-fatal check lets one run report every row that differs, each with its command.
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(results[firstResult + i], table[i].result) << table[i].command;
}

// GoogleTest builds a new fixture for each test, so each has its own m_folder and its own pair of
// files.
class Hosted : public ::testing::Test {
protected:
    void SetUp() override {
        // A file of no bytes must read as 0, which sets it apart from the -1 expected for a path
        // that does not exist.
        m_empty = m_folder.Write("empty.txt", "");
        // The length is the 1234 that MethodTable expects from GetFileSize; change both together.
        m_sized = m_folder.Write("sized.bin", std::string(1234, 'x'));
    }
    CTempFolder m_folder;
    // Paths as Write returned them; MethodTable puts them in quotes inside the GetFileSize
    // commands.
    std::string m_empty, m_sized;
};

}  // namespace

TEST_F(Hosted, EveryMemberGivesItsResultInTheAtlHost) {
    const std::vector<Case> table = MethodTable(m_empty, m_sized);
    const std::vector<std::string> output = RunHost(Commands(table));
    // The positions are checked and not just the presence: advise has to be the first line of
    // output and host the second, so events are connected before the control is hosted.
    ASSERT_EQ(FindLine(output, "advise hr=0x00000000"), 0) << JoinLines(output);
    ASSERT_EQ(FindLine(output, "host hr=0x00000000"), 1) << JoinLines(output);
    ExpectResults(output, table, 0);
    // Fails a run that printed all its results but never reached its closing line.
    EXPECT_NE(FindLine(output, "done"), -1) << JoinLines(output);
}

TEST_F(Hosted, EveryMemberStaysDefinedAfterTheWindowIsGone) {
    const std::vector<Case> table = MethodTable(m_empty, m_sized);
    // destroy goes ahead of the whole table, so each row is expected to give the same result
    // without a window as with one.
    std::vector<std::string> commands = {"destroy"};
    for (const std::string& c : Commands(table)) commands.push_back(c);
    const std::vector<std::string> output = RunHost(commands);
    ASSERT_NE(FindLine(output, "destroyed"), -1) << JoinLines(output);
    // destroy is answered by "destroyed" and not by a "result" line, so the table still begins at
    // result 0.
    ExpectResults(output, table, 0);
    EXPECT_NE(FindLine(output, "done"), -1) << JoinLines(output);
}

// Sizes past the long result read as its largest value: never small, never -1.
TEST_F(Hosted, GetFileSizeOfTwoGiBAndMoreReadsTheLargestLong) {
    // The 64-bit literal is needed because int and long have 32 bits on Windows, and 2 * kGiB
    // would already overflow them.
    const long long kGiB = 1LL << 30;
    // 2 GiB - 1 is 2147483647, the last size that fits a long; the next row is the first one past
    // it. The larger sizes catch a result cut to 32 bits: 4 GiB - 1 would read as -1, the answer
    // for a missing file, 4 GiB + 10 as 10, and 9 GiB as 1 GiB.
    struct Size {
        long long bytes;
        const char* result;
    } sizes[] = {
        {2 * kGiB - 1, "long:2147483647"}, {2 * kGiB, "long:2147483647"},     {3 * kGiB, "long:2147483647"},
        {4 * kGiB - 1, "long:2147483647"}, {4 * kGiB + 10, "long:2147483647"}, {9 * kGiB, "long:2147483647"},
    };
    std::vector<Case> table;
    int n = 0;
    for (const Size& size : sizes) {
        // The counter gives each size its own path, big0.bin to big5.bin, so all six files exist
        // together when the host runs.
        const std::string path = m_folder.MakeFile("big" + std::to_string(n++) + ".bin", size.bytes);
        table.push_back({"call GetFileSize \"" + path + "\"", R("GetFileSize", size.result)});
    }
    const std::vector<std::string> output = RunHost(Commands(table));
    ExpectResults(output, table, 0);
}

// The host answers the folder picker as a person does: it selects the folder and presses OK
// once the tree shows it, also when the folders above it changed since they were last read.
TEST_F(Hosted, FolderPickerAnswerChoosesAFolderBelowFoldersUnreadSinceTheyChanged) {
    ::CreateDirectoryA((m_folder.Path() + "\\outer").c_str(), nullptr);
    ::CreateDirectoryA((m_folder.Path() + "\\outer\\picked").c_str(), nullptr);
    // CreateDirectoryA makes one level at a time, hence outer and then picked before this file.
    // Its .txt name passes the filter set below.
    m_folder.Write("outer\\picked\\f.txt", "12345");
    // Done after everything has been created, since adding an entry changes the folder that holds
    // it. Only the two folders above picked are treated.
    for (const std::string& folder : {m_folder.Path(), m_folder.Path() + "\\outer"})
        ASSERT_TRUE(MakeUnreadSinceChanged(folder)) << folder;
    // The order counts: filter and upload type are set first, and the answer has to be waiting
    // before browse opens the picker. Value 2 in select mode chooses the folder type.
    const std::vector<std::string> output =
        RunHost({"call SetFilterFileName .txt", "call SetMultiDirSeries 0", "call ShowUploadType bool:0 2",
                 "answer \"folder:" + m_folder.Path() + "\\outer\\picked\"", "browse", "call GetFilesList"});
    const std::string all = JoinLines(output);
    EXPECT_EQ(FindLine(output, "dialog-unselected ", 0, true), -1) << all;
    EXPECT_NE(FindLine(output, "dialog-answered folder:" + m_folder.Path() + "\\outer\\picked"), -1) << all;
    // The listed name starts at the chosen folder and not at the drive: "picked\f.txt" is 6 + 1 +
    // 5 = 12 characters, the length in bstr(12).
    EXPECT_NE(FindLine(output, R("GetFilesList", "bstr(12):\"picked\\f.txt\"")), -1) << all;
}

TEST_F(Hosted, BackColorIsAReadWriteColour) {
    const std::vector<std::string> output =
        RunHost({"put BackColor long:0x00336699", "get BackColor", "put BackColor str:abc", "get BackColor"});
    // The colour is put as a signed long but read back as an unsigned one, the type of OLE_COLOR.
    EXPECT_NE(FindLine(output, "result BackColor hr=0x00000000 ulong:0x00336699"), -1) << JoinLines(output);
    // Text that is no number cannot become a colour, so the put ends in DISP_E_TYPEMISMATCH;
    // argerr is 0 because the value is the only argument.
    EXPECT_NE(FindLine(output, "result BackColor hr=0x80020005 argerr=0"), -1) << JoinLines(output);
}

TEST_F(Hosted, AboutBoxIsShownAndClosed) {
    const std::vector<std::string> output = RunHost({"about"});
    // The later searches start from this line, so the texts and the result must follow the dialog.
    // The result coming last shows that the call returned only after the box had opened.
    const int dialog = FindLine(output, "dialog \"About Zelkor Control\"");
    ASSERT_NE(dialog, -1) << JoinLines(output);
    EXPECT_NE(FindLine(output, "dialog-text \"Zelkor Control, Version 1.0\"", dialog), -1);
    EXPECT_NE(FindLine(output, "dialog-text \"OK\"", dialog), -1);
    EXPECT_NE(FindLine(output, "result AboutBox hr=0x00000000 empty", dialog), -1) << JoinLines(output);
}

TEST_F(Hosted, PropertyPagesShowGeneralWithItsOneLine) {
    const std::vector<std::string> output = RunHost({"properties"});
    // Only the beginning of the line is given, so the title of the property dialog is left open.
    const int dialog = FindLine(output, "dialog ", 0, true);
    ASSERT_NE(dialog, -1) << JoinLines(output);
    EXPECT_NE(FindLine(output, "dialog-tab \"General\"", dialog), -1) << JoinLines(output);
    EXPECT_NE(FindLine(output,
                       "dialog-text \"TODO: Place controls to manipulate properties of Zelkor Control on this "
                       "dialog.\"",
                       dialog),
              -1)
        << JoinLines(output);
    EXPECT_NE(FindLine(output, "result properties hr=0x00000000 empty", dialog), -1) << JoinLines(output);
}

TEST_F(Hosted, SettingsMadeBeforeActivationReachThePanel) {
    // With --deferred these calls run before attach. Value 5 is 1 + 4, which shows the file and
    // courseware buttons and hides the folder one. The null in the second SetUploadTypeName keeps
    // "Files", while "Dirs" replaces "Folder". Value 4 then selects courseware.
    const std::vector<std::string> output =
        RunHost({"call SetUploadTypeName Files Folder", "call ShowUploadType bool:1 5", "call SetUploadTypeName null Dirs",
                 "call ShowUploadType bool:0 4", "attach", "buttons"},
                60000, "--deferred");
    const int attached = FindLine(output, "attach hr=0x00000000");
    ASSERT_NE(attached, -1) << JoinLines(output);
    // Searching from the attach line makes sure the button states are those after activation.
    EXPECT_NE(FindLine(output, "button 207 visible=1 checked=0 \"Files\"", attached), -1) << JoinLines(output);
    EXPECT_NE(FindLine(output, "button 208 visible=0 checked=0 \"Dirs\"", attached), -1) << JoinLines(output);
    EXPECT_NE(FindLine(output, "button 233 visible=1 checked=1 ", attached, true), -1) << JoinLines(output);
    // Searched from the start of the output, so the test does not fix whether the event comes
    // before or after attach.
    EXPECT_NE(FindLine(output, "event UploadTypeChanged long:3"), -1) << JoinLines(output);
}

TEST_F(Hosted, ShowUploadTypeShowsOrSelectsTheTypeButtons) {
    // Three snapshots of the buttons, one after each call: show with 5 (1 + 4), select with 6 (2 +
    // 4), and select with 0.
    const std::vector<std::string> output =
        RunHost({"call ShowUploadType bool:1 5", "buttons", "call ShowUploadType bool:0 6", "buttons",
                 "call ShowUploadType bool:0 0", "buttons"});
    const std::string all = JoinLines(output);
    // Show mode: file and courseware shown, folder hidden, the selection unchanged.
    const int shown = FindLine(output, "button 207 visible=1 checked=1 ", 0, true);
    ASSERT_NE(shown, -1) << all;
    // Relies on the host printing the buttons on consecutive lines in the order 207, 208, 233.
    EXPECT_EQ(output[shown + 1].rfind("button 208 visible=0 checked=0", 0), 0u) << all;
    EXPECT_EQ(output[shown + 2].rfind("button 233 visible=1 checked=0", 0), 0u) << all;
    // Select mode: bit 2 before bit 4 chooses the folder type, and the host hears of it.
    const int changed = FindLine(output, "event UploadTypeChanged long:2", shown);
    ASSERT_NE(changed, -1) << all;
    // Selecting does not show a button: 208 is still hidden from the first call, yet it becomes
    // the checked one.
    const int selected = FindLine(output, "button 208 visible=0 checked=1", changed, true);
    ASSERT_NE(selected, -1) << all;
    // No bit: nothing changes.
    EXPECT_NE(FindLine(output, "button 208 visible=0 checked=1", selected + 1, true), -1) << all;
    EXPECT_EQ(FindLine(output, "event UploadTypeChanged", selected, true), -1) << all;
}

TEST_F(Hosted, BackColorRepaintsThePanel) {
    // Colours are 0x00BBGGRR, so 0x000000FF is red and 0x00FF0000 blue. Each pump gives the panel
    // time to repaint before the pixel is read. In 0x80000005 the high byte marks a system colour
    // and 5 is the index of COLOR_WINDOW.
    const std::vector<std::string> output =
        RunHost({"put BackColor long:0x000000FF", "pump 100", "pixel 2 2", "put BackColor long:0x00FF0000", "pump 100",
                 "pixel 2 2", "put BackColor long:0x80000005", "pump 100", "pixel 2 2"});
    const std::string all = JoinLines(output);
    const int red = FindLine(output, "pixel 0x000000FF");
    ASSERT_NE(red, -1) << all;
    // Starts at the red line, so the colours have to appear in the order they were put.
    const int blue = FindLine(output, "pixel 0x00FF0000", red);
    ASSERT_NE(blue, -1) << all;
    // A system colour is shown as that colour (COLOR_WINDOW is white in the test prefix).
    char system[32];
    // Formats the colour just as the host prints pixels, with eight upper-case digits; a white
    // window colour gives "pixel 0x00FFFFFF".
    std::snprintf(system, sizeof system, "pixel 0x%08lX", static_cast<unsigned long>(::GetSysColor(COLOR_WINDOW)));
    EXPECT_NE(FindLine(output, system, blue), -1) << all;
}

TEST_F(Hosted, ContextMenuCommandsRemoveRows) {
    m_folder.Write("one.txt", "1");
    m_folder.Write("two.txt", "22");
    m_folder.Write("three.txt", "333");
    // Three files are picked, giving 3 rows. Command 32771 with one row selected leaves 2, and
    // 32772, with no new selection made, leaves 0.
    const std::vector<std::string> output =
        RunHost({"call SetFilterFileName .txt", "path \"" + m_folder.Path() + "\\one.txt\"",
                 "answer names:one.txt|two.txt|three.txt", "browse", "rows", "select 1", "menu 32771", "rows",
                 "menu 32772", "rows", "call GetFilesList"});
    const std::string all = JoinLines(output);
    const int three = FindLine(output, "rows 3");
    ASSERT_NE(three, -1) << all;
    // Each search starts at the previous count, so 3, 2 and 0 have to come in that order.
    const int two = FindLine(output, "rows 2", three);
    ASSERT_NE(two, -1) << all;
    EXPECT_NE(FindLine(output, "rows 0", two), -1) << all;
    // The list read through IDispatch has to agree with the empty rows on screen.
    EXPECT_NE(FindLine(output, "result GetFilesList hr=0x00000000 bstr(0):\"\"", two), -1) << all;
}
