/*
 * Defines the columns of the two result tables and turns the fields captured from one record into
 * at most one row of each. Clearances are driven by a single array that gives both the columns and
 * the field filling each, while cancellations pair a column list with an enum of positions. An
 * append checks the key first, then runs append, assign and post on the table. That check relies
 * on the table being indexed on the checklist ID, as the create functions leave it. Cancellation
 * dates and status are converted to display text on the way in; clearance values go in unchanged.
 */
#include "records/ResultTables.h"

namespace kv {

namespace {
    constexpr Qt::Alignment C = Qt::AlignHCenter;
    constexpr Qt::Alignment L = Qt::AlignLeft;

    // A null header makes the field name the heading, as for "Status".
    ResultColumn col(const char16_t* field, const char16_t* header, int size, Qt::Alignment a,
        Qt::Alignment headerAlignment = L, int initialWidth = 64)
    {
        const QString name = QString::fromUtf16(field);
        return ResultColumn { name, header ? QString::fromUtf16(header) : name, size, a, headerAlignment, initialWidth };
    }

    // Columns of the clearances table in order, with the captured field that fills each.
    struct LiberacaoColumn {
        const char16_t* field;
        const char16_t* header;
        int size;
        Qt::Alignment alignment;
        // Points to the CapturedFields member with this column's text, and is resolved against a
        // record's fields at append time.
        CapturedFields::Member source;
    };

    // Writes the length to count, which must not be null. The array is static, so the pointer
    // stays valid after the return.
    const LiberacaoColumn* liberacaoDefs(int* count)
    {
        using F = CapturedFields;
        // The order here is the order of the table's columns and, through the same index, of the
        // values AppendLiberacao writes. Moving an entry therefore moves the heading and its value
        // together.
        static const LiberacaoColumn defs[] = {
            { u"Id_Checklist", u"ID Checklist", 20, C, &F::FL_Id_Check_List },
            { u"Id_Cliente_Velmor", u"ID Cliente Velmor", 20, C, &F::FL_Id_Cliente_Velmor },
            { u"Cod_Empresa", u"Código Empresa", 5, C, &F::FL_Cod_Empresa },
            { u"Cod_Filial", u"Código Filial", 5, C, &F::FL_Cod_Filial },
            { u"Diretoria", nullptr, 50, L, &F::FL_Diretoria },
            { u"Secao", u"Seção", 50, C, &F::FL_Secao },
            { u"Area", u"Área", 14, C, &F::FL_Area },
            { u"Gestor", nullptr, 14, C, &F::FL_Gestor },
            { u"Contrato_Tipo_Trabalho", u"Contrato Tipo Trabalho", 50, L, &F::FL_Contrato_Tipo_Trabalho },
            { u"Contrato", nullptr, 50, C, &F::FL_Contrato },
            { u"Escopo", nullptr, 100, L, &F::FL_Escopo },
            { u"Data_Ini_Contrato", u"Data Início Contrato", 20, C, &F::FL_Data_Ini_Contrato },
            { u"Data_Liberacao", u"Data Liberação", 20, C, &F::FL_Data_Liberacao },
            { u"Hora_Liberacao", u"Hora Liberação", 20, C, &F::FL_Hora_Liberacao },
            { u"Data_Fim_Contrato", u"Data Fim Contrato", 20, C, &F::FL_Data_Fim_Contrato },
            { u"Alim_Subsidiada", u"Alimenta Subsidiada", 3, C, &F::FL_Alim_Subsidiada },
            { u"Cod_Funcionario", u"Código Funcionário", 20, C, &F::FL_Cod_Funcionario },
            { u"Funcionario", u"Funcionário", 40, L, &F::FL_Funcionario },
            { u"Cod_Cargo", u"Código Cargo", 20, C, &F::FL_Cod_Cargo },
            { u"Desc_Cargo", u"Descrição Cargo", 150, L, &F::FL_Desc_Cargo },
            { u"Cpf", u"CPF", 20, C, &F::FL_Cpf },
            { u"Rg", u"RG", 20, C, &F::FL_Rg },
            { u"Uf_Rg", u"Uf RG", 2, C, &F::FL_Uf_Rg },
            { u"Passp_Nr", u"N° Passaporte", 15, C, &F::FL_Passp_Nr },
            { u"Data_Val_Passaporte", u"Data Validade Passaporte", 20, C, &F::FL_Data_Val_Passaporte },
            { u"Num_Cnh", u"Nº CNH", 2, C, &F::FL_Num_Cnh },
            { u"Categoria_Cnh", u"Categoria CNH", 3, C, &F::FL_Categoria_Cnh },
            { u"Uf_Emissao_Cnh", u"Uf Emissão CNH", 2, C, &F::FL_Uf_Emissao_Cnh },
            { u"Data_Val_Cnh", u"Data Validade CNH", 20, C, &F::FL_Data_Val_Cnh },
            { u"Data_Nascimento", u"Data Nascimento", 20, C, &F::FL_Data_Nascimento },
            { u"Data_Ini_Check_list", u"Data Início Checklist", 20, C, &F::FL_Data_Ini_Check_List },
            { u"Data_Fim_Check_List", u"Data Fim CheckList", 20, C, &F::FL_Data_Fim_Check_List },
            { u"Data_Inclusao", u"Data Inclusão", 20, C, &F::FL_Data_Inclusao },
            { u"Hora_Inclusao", u"Hora Inclusão", 20, C, &F::FL_Hora_Inclusao },
            { u"Data_Alteracao", u"Data Alteração", 20, C, &F::FL_Data_Alteracao },
            { u"Hora_Alteracao", u"Hora Alteração", 20, C, &F::FL_Hora_Alteracao },
            { u"Data_Val_Aso", u"Data Validade ASO", 20, C, &F::FL_Data_Val_Aso },
            { u"Data_Val_Integracao", u"Data Validade Integração", 20, C, &F::FL_Data_Val_Integracao },
            { u"Fornecedor_Titular", u"Fornecedor Titular", 15, L, &F::FL_Fornecedor_Titular },
            { u"Razao_Social_Titular", u"Razão Social Titular", 150, L, &F::FL_Razao_Social_Titular },
            { u"Cnpj_Titular", u"CNPJ Titular", 20, C, &F::FL_Cnpj_Titular },
            { u"Cnpj_Base_Fornecedor_Titular", u"CNPJ Base Fornecedor Titular", 20, C,
                &F::FL_Cnpj_Base_Fornecedor_Titular },
            { u"Nome_Grupo_Fornecedor_Titular", u"Nome Grupo Fornecedor Titular", 50, L,
                &F::FL_Nome_Grupo_Fornecedor_Titular },
            { u"Fornecedor_Sub", u"Fornecedor Sub", 15, L, &F::FL_Fornecedor_Sub },
            { u"Razao_Social_Sub", u"Razão Social Sub", 150, L, &F::FL_Razao_Social_Sub },
            { u"Cnpj_Sub", u"CNPJ Sub", 20, C, &F::FL_Cnpj_Sub },
            { u"Cnpj_Base_Fornecedor_Sub", u"CNPJ Base Fornecedor Sub", 20, C, &F::FL_Cnpj_Base_Fornecedor_Sub },
            { u"Nome_Grupo_Fornecedor_Sub", u"Nome Grupo Fornecedor Sub", 50, L, &F::FL_Nome_Grupo_Fornecedor_Sub },
            { u"Status", nullptr, 1, C, &F::FL_Status },
        };
        *count = int(std::size(defs));
        return defs;
    }

    // Positions in cancelamentosColumns(), counted from 0: CStatus is 7, the eighth column there.
    // AppendCancelamento writes by these numbers, so a column added or moved in that list needs
    // the same change here, or values land under the wrong headings.
    enum CancelColumn {
        CId,
        CEmpresa,
        CFilial,
        CFuncionario,
        CDataCanc,
        CHoraCanc,
        CDtDemissao,
        CStatus,
        CContrato,
        CFornecedor
    };

    // Accepts just '0' to '9', whereas QChar::isDigit also takes the decimal digits of other
    // scripts. An empty view passes, so the callers test the length first.
    bool isAsciiDigits(QStringView s)
    {
        for (QChar c : s)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    }
} // namespace

QVector<ResultColumn> liberacoesColumns()
{
    int n = 0;
    const LiberacaoColumn* defs = liberacaoDefs(&n);
    QVector<ResultColumn> cols;
    cols.reserve(n);
    // Every header to the left, every column 64 pixels wide at first.
    for (int i = 0; i < n; ++i)
        cols.append(col(defs[i].field, defs[i].header, defs[i].size, defs[i].alignment));
    return cols;
}

QVector<ResultColumn> cancelamentosColumns()
{
    // Headers centred but the supplier's; the employee code starts at the grid's default width.
    constexpr int Default = ResultColumn::ViewDefaultWidth;
    return {
        col(u"Id_Checklist", u"ID Checklist", 20, C, C),
        col(u"Cod Empresa", u"Código Empresa", 5, C, C),
        col(u"Cod_Filial", u"Código Filial", 5, C, C),
        col(u"Cod_Funcionario", u"Código Funcionário", 10, C, C, Default),
        col(u"Data_Cancelamento", u"Data Cancelamento", 20, C, C),
        col(u"Hora_Cancelamento", u"Hora Cancelamento", 8, C, C),
        col(u"Dt_Demissao", u"Data Demissão", 20, C, C),
        col(u"Status", nullptr, 15, C, C),
        col(u"Contrato", nullptr, 50, C, C),
        col(u"Fornecedor", nullptr, 150, L, L),
    };
}

ResultTable* createLiberacoesTable(QObject* parent)
{
    // A parent, if given, deletes the table; without one that is left to the caller.
    auto* t = new ResultTable(QStringLiteral("cdsLiberacoes"), liberacoesColumns(), parent);
    // This must name one of the columns: an unknown name would order rows by append and leave the
    // duplicate check without a key column to search.
    PrepareDataSet(*t, QStringLiteral("Id_Checklist"));
    return t;
}

ResultTable* createCancelamentosTable(QObject* parent)
{
    auto* t = new ResultTable(QStringLiteral("cdsCancelamentos"), cancelamentosColumns(), parent);
    // The two tables keep separate keys, so one checklist ID may have a row in each.
    PrepareDataSet(*t, QStringLiteral("Id_Checklist"));
    return t;
}

void AppendLiberacao(const CapturedFields& fields, ResultTable& table)
{
    const QString& id = fields.FL_Id_Check_List;
    // Keys compare exactly, so "123" and "0123" make two rows. A record turned away here returns
    // before append() and leaves no pending row behind.
    if (isBlankText(id) || table.containsKey(id))
        return;
    int n = 0;
    const LiberacaoColumn* defs = liberacaoDefs(&n);
    table.append();
    // The smaller of the two counts ends the loop, so a table with fewer columns takes just the
    // leading values.
    for (int i = 0; i < n && i < table.columnCount(); ++i)
        table.assign(i, fields.*(defs[i].source));
    // The row joins the index when posted, and from then on a record with the same ID is turned
    // away.
    table.post();
}

void AppendCancelamento(const CapturedFields& fields, ResultTable& table)
{
    // The ID is not the FL_ field that AppendLiberacao reads, so one record may add a row to one
    // table and none to the other.
    const QString& id = fields.FC_Id_Check_List;
    if (isBlankText(id) || table.containsKey(id))
        return;
    table.append();
    table.assign(CId, id);
    table.assign(CEmpresa, fields.FC_Cod_Empresa);
    table.assign(CFilial, fields.FC_Cod_Filial);
    table.assign(CFuncionario, fields.FC_Cod_Funcionario);
    // Converted before it is stored, so readers of the table get "15/03/2024" where "20240315" was
    // sent.
    table.assign(CDataCanc, FormatApiDate(fields.FC_Data_Cancelamento));
    table.assign(CHoraCanc, fields.FC_Hora_Cancelamento);
    table.assign(CDtDemissao, FormatApiDate(fields.FC_Dt_Demissao));
    // The sent code cannot be read back from the table, since all codes but "D" give the same
    // description.
    table.assign(CStatus, DescribeCancelStatus(fields.FC_Status));
    table.assign(CContrato, fields.FC_Contrato);
    table.assign(CFornecedor, fields.FC_Fornecedor);
    table.post();
}

// The parts are joined as text, which keeps their leading zeros: "05", "03" and "2024" give
// "05/03/2024".
static QString joinDate(QStringView d, QStringView m, QStringView y)
{
    return d.toString() + u'/' + m.toString() + u'/' + y.toString();
}

QString FormatApiDate(const QString& text)
{
    if (isBlankText(text))
        return QString();
    const QStringView t(text);
    // In "20240315" the day starts at 6, the month at 4 and the year at 0, giving "15/03/2024".
    // The shape is tested, not the calendar: "20241399" becomes "99/13/2024".
    if (t.size() == 8 && isAsciiDigits(t))
        return joinDate(t.mid(6, 2), t.mid(4, 2), t.mid(0, 4));
    // The length comes first in the condition, which keeps t[4] and t[7] in range. In "2024-03-15"
    // the day starts at 8 and the month at 5. A date followed by a time is longer than 10 and
    // falls through unchanged.
    if (t.size() == 10 && t[4] == u'-' && t[7] == u'-' && isAsciiDigits(t.mid(0, 4)) && isAsciiDigits(t.mid(5, 2))
        && isAsciiDigits(t.mid(8, 2)))
        return joinDate(t.mid(8, 2), t.mid(5, 2), t.mid(0, 4));
    // Any other shape is shown as sent rather than sliced into nonsense.
    return text;
}

QString DescribeCancelStatus(const QString& text)
{
    if (isBlankText(text))
        return QString();
    // Case and length both count: "d" or "DD" gives "Interrupção".
    if (text == u"D")
        return QStringLiteral("Demissão");
    return QStringLiteral("Interrupção");
}

} // namespace kv
