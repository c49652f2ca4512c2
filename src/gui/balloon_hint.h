#pragma once

#include <QPainterPath>
#include <QTimer>
#include <QWidget>

class QLabel;

// A balloon that points at a control: a bold header, a text, a close button; it goes away by
// itself after the time given, or when closed.
class TBalloonHint final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBalloonHint)

public:
    explicit TBalloonHint(QWidget* Parent = nullptr);

    // Lines of Text are separated by carriage returns.
    void ActivateHint(QWidget* Anchor, const QString& Header, const QString& Text, int Ms);
    QString Header() const;
    QString Text() const;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QPainterPath Outline() const;

    QLabel* HeaderLabel = nullptr;
    QLabel* TextLabel = nullptr;
    QTimer Expiry;
    int PointAt = 0; // where the point meets the control, in the balloon's x
    bool PointsDown = true;
};
