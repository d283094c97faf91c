// Wine's own script host creates the control by ProgID, with no site and no window, and
// calls its members: every result is defined and the script runs to its end.
#include <gtest/gtest.h>

#include "HostRun.h"
#include "TempFolder.h"

// Runs short scripts under cscript.exe and compares what they echo with expected lines. Each test
// writes its script to a temporary folder, starts it through RunProcess, splits the output into
// lines and looks for the expected ones in order. The scripts bind late, so arguments and results
// pass through IDispatch as they would for any script. The closing end=1 line shows that no
// earlier call stopped the script, and the exit code is checked besides.
TEST(ScriptHost, JScriptCallsTheControlWithoutASite) {
    CTempFolder folder;
    const std::string script = folder.Write("calls.js",
        "var c = new ActiveXObject('ZELKOR.ZelkorCtrl.1');\r\n"
        "function show(n, v) { WScript.Echo(n + '=' + v); }\r\n"
        "show('SetIPPort', c.SetIPPort('10.0.0.1', 10001));\r\n"
        "show('SetUploadPath', c.SetUploadPath('ab'));\r\n"
        "show('SetUploadToServerPath', c.SetUploadToServerPath('/data', 500));\r\n"
        "show('GetFilesList', '[' + c.GetFilesList() + ']');\r\n"
        "show('GetFilesListEx', '[' + c.GetFilesListEx(12) + ']');\r\n"
        "show('StartUpload', c.StartUpload());\r\n"
        "show('StopUpload', c.StopUpload());\r\n"
        "show('ReUpload', c.ReUpload());\r\n"
        "show('IsUploadSucc', c.IsUploadSucc());\r\n"
        "show('ShowUploadType', c.ShowUploadType(true, 5));\r\n"
        "show('GetFileSize', c.GetFileSize('C:\\\\no\\\\such.file'));\r\n"
        "show('SetFileProperty', c.SetFileProperty('<x/>'));\r\n"
        "show('RemoveSvrFiles', c.RemoveSvrFiles('a'));\r\n"
        "show('GetMasterFileName', '[' + c.GetMasterFileName() + ']');\r\n"
        "c.SetNotifyType(true);\r\n"
        "c.BackColor = 255;\r\n"
        "show('BackColor', c.BackColor);\r\n"
        "try { c.SetIPPort(); show('count', 'accepted'); } catch (e) { show('count', e.number); }\r\n"
        "show('end', 1);\r\n");
    // Starts at -1 so that an exit code that was never filled in cannot pass for success.
    int code = -1;
    const std::string output = RunProcess("cscript.exe //nologo \"" + script + "\"", 60000, &code);
    const std::vector<std::string> lines = SplitLines(output);
    // The brackets in the script make an empty string visible as []. The count line is the call
    // without arguments: -2147352562 is 0x8002000E, DISP_E_BADPARAMCOUNT, which JScript raises as
    // an exception.
    const char* expected[] = {
        "SetIPPort=true",       "SetUploadPath=false",   "SetUploadToServerPath=true",
        "GetFilesList=[]",      "GetFilesListEx=[]",     "StartUpload=false",
        "StopUpload=true",      "ReUpload=false",        "IsUploadSucc=false",
        "ShowUploadType=true",  "GetFileSize=-1",        "SetFileProperty=0",
        "RemoveSvrFiles=false", "GetMasterFileName=[]",  "BackColor=255",
        "count=-2147352562",    "end=1",
    };
    int at = 0;
    for (const char* line : expected) {
        const int found = FindLine(lines, line, at);
        EXPECT_NE(found, -1) << line << "\n" << output;
        // The position moves only on a match, so one missing line is reported once and the lines
        // after it are still looked for from the last one found.
        if (found != -1) at = found;
    }
    EXPECT_EQ(code, 0) << output;
}

// VBScript prints booleans in the user's language, so they are shown as numbers.
TEST(ScriptHost, VBScriptPassesEmptyAndLongTexts) {
    CTempFolder folder;
    // CInt turns True into -1 and False into 0. The literal &HFFFF is a 16-bit Integer in
    // VBScript, so GetFilesListEx is passed -1 and not 65535.
    const std::string script = folder.Write("calls.vbs",
        "Set c = CreateObject(\"ZELKOR.ZelkorCtrl.1\")\r\n"
        "WScript.Echo \"SetIPPort=\" & CInt(c.SetIPPort(\"\", 10001))\r\n"
        "WScript.Echo \"SetDNSPort=\" & CInt(c.SetDNSPort(\"\", 10001))\r\n"
        "WScript.Echo \"SetUploadPath=\" & CInt(c.SetUploadPath(\"\"))\r\n"
        "WScript.Echo \"GetFileSize=\" & c.GetFileSize(\"\")\r\n"
        "WScript.Echo \"SetUploadTypeName=\" & CInt(c.SetUploadTypeName(\"\", String(100000, \"a\")))\r\n"
        "WScript.Echo \"SetFilterFileName=\" & CInt(c.SetFilterFileName(String(100000, \"b\")))\r\n"
        "WScript.Echo \"GetFilesListEx=[\" & c.GetFilesListEx(&HFFFF) & \"]\"\r\n"
        "WScript.Echo \"end=1\"\r\n");
    int code = -1;
    const std::string output = RunProcess("cscript.exe //nologo \"" + script + "\"", 60000, &code);
    const std::vector<std::string> lines = SplitLines(output);
    int at = 0;
    // The two kinds of -1 differ: SetIPPort=-1 is a converted True, while GetFileSize=-1 is the
    // number the method itself returned.
    for (const char* line : {"SetIPPort=-1", "SetDNSPort=0", "SetUploadPath=0", "GetFileSize=-1",
                             "SetUploadTypeName=-1", "SetFilterFileName=-1", "GetFilesListEx=[]", "end=1"}) {
        const int found = FindLine(lines, line, at);
        EXPECT_NE(found, -1) << line << "\n" << output;
        if (found != -1) at = found;
    }
    EXPECT_EQ(code, 0) << output;
}
