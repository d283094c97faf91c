// The outcome of one access code check.
#pragma once

namespace zelkor {

// HeldOff: the client's address may not try a code now (it is backing off after wrong
// ones), whatever the code; the connection then ends without an answer.
enum class AccessVerdict { Granted, Wrong, HeldOff };

}  // namespace zelkor
