// zelkor-host's command language, line by line: the verb table's argument counts, comments
// and blank lines, $NAME substitution, commands run inside an event (also inside a wait),
// events counted by wait, the panel verbs once the window is gone, and quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRun.h"
#include "TempFolder.h"

namespace {

struct Step {
    std::string command;
    std::vector<std::string> lines;  // what the host prints for it, in order
};

const std::vector<Step> kSteps = {
    {"# a comment", {}},
    {"", {}},
    {"bogus", {"unknown command bogus"}},
    // A verb without the arguments it needs is not run.
    {"call", {"unknown command call"}},
    {"invoke 1", {"unknown command invoke"}},
    {"wait UploadTypeChanged", {"unknown command wait"}},
    {"pixel 1", {"unknown command pixel"}},
    {"on UploadTypeChanged", {"unknown command on"}},
    {"set NAME", {"unknown command set"}},
    {"set NAME SetUploadPath", {}},
    {"call $NAME abc", {"result SetUploadPath hr=0x00000000 bool:-1"}},
    {"call $NAME ab", {"result SetUploadPath hr=0x00000000 bool:0"}},
    // Synchronous notification: the event, and the command queued for it, come inside the call.
    {"on UploadTypeChanged call IsUploadSucc", {}},
    {"call ShowUploadType bool:0 2",
     {"event UploadTypeChanged long:2", "result IsUploadSucc hr=0x00000000 bool:0",
      "result ShowUploadType hr=0x00000000 bool:-1"}},
    {"wait UploadTypeChanged 5000", {"wait UploadTypeChanged ok"}},
    {"wait UploadTypeChanged 100", {"wait UploadTypeChanged timeout"}},
    // The queued command ran once; no change of type, no event.
    {"call ShowUploadType bool:0 2", {"result ShowUploadType hr=0x00000000 bool:-1"}},
    // Posted notification: the event arrives inside the wait, and so does its command, itself a wait.
    {"call SetNotifyType bool:-1", {"result SetNotifyType hr=0x00000000 empty"}},
    {"on UploadTypeChanged wait Other 10", {}},
    {"call ShowUploadType bool:0 1", {"result ShowUploadType hr=0x00000000 bool:-1"}},
    {"wait UploadTypeChanged 5000",
     {"event UploadTypeChanged long:1", "wait Other timeout", "wait UploadTypeChanged ok"}},
    {"destroy", {"destroyed"}},
    {"path x", {"path no-box"}},
    {"browse", {"browse no-box"}},
    {"rows", {"rows 0"}},
    {"select 0", {"select no-list"}},
    {"menu 1", {"menu no-panel"}},
    {"pixel 1 1", {"pixel 0xFFFFFFFF"}},
    {"quit", {}},
    {"call GetFilesList", {}},
};

}  // namespace

TEST(HostCommands, EachLinePrintsWhatItDid) {
    std::vector<std::string> commands;
    std::vector<std::string> expected = {"advise hr=0x00000000", "host hr=0x00000000"};
    for (const Step& step : kSteps) {
        commands.push_back(step.command);
        expected.insert(expected.end(), step.lines.begin(), step.lines.end());
    }
    expected.push_back("done");
    const std::vector<std::string> output = RunHost(commands);
    EXPECT_EQ(output, expected) << JoinLines(output);
}
