#pragma once

class QProcess;

// A helper process a test starts (a server, a desktop part) is killed by the system when the test
// process dies, however it dies: it never outlives it nor keeps CTest's output pipe open.
void DiesWithTest(QProcess& Process);
