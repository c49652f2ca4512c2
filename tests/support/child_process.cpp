/*
 * Makes Linux SIGKILL a started child once its parent dies.
 */
#include "support/child_process.h"

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>

void DiesWithTest(QProcess& Process) {
    Process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
