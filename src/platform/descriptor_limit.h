#pragma once

// Raises this process's soft limit of open descriptors to its hard limit (each download holds
// a connection and a file per part) and returns the limit now in force; -1 when unknown.
long RaiseDescriptorLimit();
