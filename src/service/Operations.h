#pragma once

#include "service/JsonDocument.h"
#include "service/RestRequest.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

// The seven service operations put their request together here, each step in the order
// the service client has always used (it decides what a failure part-way leaves behind).
// The token is the bare token; "Bearer " is added here.
void prepareLogin(RestRequest& request, const QString& login, const QString& senha);
void prepareListarUnidades(RestRequest& request, const QString& token);
// statusIndex: item of the status radio group (0 "not sent" -> false, any other -> true).
void prepareListarLiberacoes(RestRequest& request, const QString& token, int statusIndex, QDate ini, QDate fim,
    const QString& unitListText);
void prepareListarCancelamentos(RestRequest& request, const QString& token, int statusIndex, QDate ini, QDate fim,
    const QString& unitListText);
void prepareMarcarLiberacoes(RestRequest& request, const QString& token, const QString& idsText);
void prepareMarcarCancelamentos(RestRequest& request, const QString& token, const QString& idsText);
void prepareLogout(RestRequest& request, const QString& token);

// The listing resources, e.g. "ListarLiberacoes?enviados=false&dt_ini=2026-01-01&dt_fim=2026-01-31".
QString listarLiberacoesResource(int statusIndex, QDate ini, QDate fim);
QString listarCancelamentosResource(int statusIndex, QDate ini, QDate fim);

// Splits comma text: items end at "," or at any character <= 32; double-quoted items may
// hold both ("" stands for one quote); a "," that ends the text adds one empty item.
QStringList splitCommaText(const QString& text);
// Parses one item as a 32-bit integer: leading spaces, a sign, decimal digits or
// hexadecimal after "$", "x", "X", "0x", "0X". Throws Failure "'<item>' is not a valid
// integer value".
qint32 parseIdItem(const QString& item);
// The ID list of an edit: splitCommaText + parseIdItem on each item.
std::vector<qint32> parseIdList(const QString& text);

// The unit list as a units answer builds it: each element's "id_filial" text followed by ",",
// e.g. "7,12," for [{"id_filial":"7"},{"id_filial":12}] and "," for [{"id_filial":null}]
// (empty for []). The caller removes the last "," once it knows the list is not empty.
// Throws Failure "Invalid class typecast" when the answer is not an array and "Value
// 'id_filial' not found" for an element that is not an object or lacks the member. On
// failure `partial` (when given) receives what was built so far.
QString loadUnitList(const JsonDocument* doc, QString* partial = nullptr);

// The text of a scalar value: a string's characters, a number as written, "true",
// "false", empty for null. Objects and arrays have none: returns false.
bool scalarText(const JsonDocument& doc, JsonDocument::Index value, QString& text);

} // namespace kv
