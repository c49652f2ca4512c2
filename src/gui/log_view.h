#pragma once

#include <QListView>

class TActivityLog;

// The activity log as a list, a green, red or grey dot before each line by its kind, following
// the new lines as they arrive (unless the person has scrolled up to read).
class TLogView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TLogView)

public:
    TLogView(const TActivityLog& Log, QWidget* Parent = nullptr);

private:
    bool FollowNext = true;
};
