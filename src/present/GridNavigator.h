#pragma once

#include <QWidget>

class QLabel;

namespace kv {

// The bar under a grid: first, prior, next and last, and "N de M" for the focused row.
class GridNavigator : public QWidget {
    Q_OBJECT
public:
    explicit GridNavigator(QWidget* parent = nullptr);
    void setPositionText(const QString& text);

signals:
    void firstClicked();
    void priorClicked();
    void nextClicked();
    void lastClicked();

private:
    QLabel* m_position;
};

} // namespace kv
