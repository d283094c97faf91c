// Resource identifiers of ZELKOR.OCX. Each block belongs to the part that uses it.
#pragma once

// ---- replace-confirmation dialog ----

// ---- upload panel ----

// ---- control shell (About box, property page, strings, toolbox bitmap) ----
