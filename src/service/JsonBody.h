#pragma once

#include <QString>
#include <QtGlobal>

#include <variant>
#include <vector>

namespace kv {

// A request body: a flat JSON object whose members are strings or integer arrays, kept in
// the order they were added. Written out by compactBody().
class JsonBody {
public:
    using Value = std::variant<QString, std::vector<qint32>>;
    struct Member {
        QString name;
        Value value;
    };

    JsonBody& add(QString name, QString value)
    {
        m_members.push_back({ std::move(name), Value(std::move(value)) });
        return *this;
    }
    JsonBody& add(QString name, std::vector<qint32> values)
    {
        m_members.push_back({ std::move(name), Value(std::move(values)) });
        return *this;
    }
    const std::vector<Member>& members() const { return m_members; }

private:
    std::vector<Member> m_members;
};

} // namespace kv
