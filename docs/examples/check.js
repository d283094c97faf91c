// cscript //nologo check.js [FILE] [HOST]
//
// Exit code 0 when the control was created and answered, 1 when it cannot be created.
// Windows Script Host creates the control with no container: it has no site, no window
// and so no upload panel. The script can see that the control is registered, read file
// sizes, test a server name and try settings; it cannot add files or upload.
// (Run it with the 32-bit cscript: %SystemRoot%\SysWOW64\cscript.exe on 64-bit Windows.)
// A control that is not registered (or a 64-bit cscript) fails here: say so and exit 1.
var up;
try {
    up = new ActiveXObject("ZELKOR.ZelkorCtrl.1");
} catch (e) {
    WScript.Echo("ZELKOR.ZelkorCtrl.1 cannot be created (error " + e.number + "): register ZELKOR.OCX " +
                 "with the 32-bit regsvr32, or install zelkor.msi, and run this with the 32-bit cscript");
    WScript.Quit(1);
}
var args = WScript.Arguments;
function show(name, value) { WScript.Echo(name + " = " + value); }

var file = args.length > 0 ? args(0) : WScript.ScriptFullName;
show("GetFileSize(" + file + ")", up.GetFileSize(file));           // bytes, or -1
if (args.length > 1)
    show("SetDNSPort(" + args(1) + ")", up.SetDNSPort(args(1), 10001));  // true when it resolves

// Settings are kept (they would reach a panel) and give their usual results.
show("SetIPPort", up.SetIPPort("192.0.2.10", 10001));                 // true
show("SetUploadPath('ab')", up.SetUploadPath("ab"));                  // false: 2 bytes or fewer
show("SetUploadToServerPath", up.SetUploadToServerPath("/courses/2026", 1024));  // true
show("SetFilterFileName", up.SetFilterFileName(".doc,.txt"));         // true

// Without a panel there is no list and no run.
show("StartUpload", up.StartUpload());                                // false
show("ReUpload", up.ReUpload());                                      // false
show("StopUpload", up.StopUpload());                                  // true
show("IsUploadSucc", up.IsUploadSucc());                              // false
show("GetFilesList", "[" + up.GetFilesList() + "]");                  // []
show("GetFilesListEx(12)", "[" + up.GetFilesListEx(4 | 8) + "]");     // []
show("GetMasterFileName", "[" + up.GetMasterFileName() + "]");        // []

try {
    up.SetIPPort("192.0.2.10");  // one argument short
} catch (e) {
    show("SetIPPort with one argument", "error " + e.number);        // -2147352562, DISP_E_BADPARAMCOUNT
}
