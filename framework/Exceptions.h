// Exceptions of the framework. Code that throws them documents where they are caught;
// none may cross a window procedure, a COM method or a thread entry.
#pragma once

// An object cannot be bound or used as asked (a control that cannot be attached).
class CNotSupportedException {};
