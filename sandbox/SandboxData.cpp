/*
 * Makes up clearance and cancellation records from a seed and writes them as JSON. The constructor
 * fixes the units and each record's ID, day and sent flag in parallel vectors; the long record
 * text is not stored but generated again whenever it is written. Callers get record indices from
 * select or indexOf and pass them to the accessors or to writeArray. Only the sent flags change
 * after construction, and resetSent puts them back. The class takes no lock of its own, so changes
 * to the flags need one from the caller.
 */
#include "SandboxData.h"

#include "CivilDate.h"
#include "JsonOut.h"

#include <algorithm>
#include <string_view>

namespace velmor {

namespace {

    // splitmix64: cheap, well mixed, and good enough to pick names from a list.
    uint64_t mix(uint64_t x)
    {
        // Without this addition an input of 0 would stay 0 through the steps below. The unsigned
        // arithmetic wraps on purpose of the method: the overflow is part of the mixing.
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

    // A random stream that depends only on seed, kind, index and salt. A record therefore comes
    // out the same whether it is written alone, in a list or twice, and no other record has to be
    // generated first.
    struct Rng {
        uint64_t state;
        Rng(unsigned seed, int kind, int index, uint64_t salt)
            : state(mix(mix(seed) ^ (static_cast<uint64_t>(kind) << 56)
                ^ (static_cast<uint64_t>(index) * 0x632BE59BD9B4E019ull) ^ salt))
        {
        }
        uint64_t next()
        {
            // The state moves by a fixed step and mix scrambles a copy of it, so the output does
            // not feed back into the state.
            state += 0x9E3779B97F4A7C15ull;
            return mix(state);
        }
        // Uniform in [0, n).
        uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
        // Both ends are included: between(30, 700) picks among 671 values. hi must not be below
        // lo.
        int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))); }
        // chance(25) is true for the draws 0 to 24 out of 0 to 99.
        bool chance(int percent) { return below(100) < static_cast<uint32_t>(percent); }
    };

    // ID, day, sent flag and record text each draw from a stream with its own salt. An extra draw
    // in the record text thus leaves the record's ID, day and flag alone.
    constexpr uint64_t kSaltRecord = 0x5EC0;
    constexpr uint64_t kSaltDay = 0xDA7E;
    constexpr uint64_t kSaltSent = 0x5E27;
    constexpr uint64_t kSaltId = 0x1D1D;

    // The array length comes from the type, so a list can grow without a count to update. Its
    // length scales the draw, though, so adding or moving entries changes the output for a given
    // seed.
    template <size_t N> std::string_view pick(Rng& rng, const std::string_view (&list)[N])
    {
        return list[rng.below(static_cast<uint32_t>(N))];
    }

    const std::string_view kFirstNames[] = { "João", "José", "Antônio", "Francisco", "Carlos", "Paulo", "Pedro",
        "Lucas", "Luiz", "Marcos", "Luís", "Gabriel", "Rafael", "Daniel", "Marcelo", "Bruno", "Eduardo", "Felipe",
        "Raimundo", "Rodrigo", "Maria", "Ana", "Francisca", "Antônia", "Adriana", "Juliana", "Márcia", "Fernanda",
        "Patrícia", "Aline", "Sandra", "Camila", "Amanda", "Bruna", "Jéssica", "Letícia", "Júlia", "Luciana", "Vanessa",
        "Mariana", "Conceição", "Inês", "Sebastião", "Cláudio", "Fábio", "Vinícius", "Otávio", "Célia", "Lúcia",
        "Mônica" };
    const std::string_view kSurnames[] = { "Silva", "Santos", "Oliveira", "Souza", "Rodrigues", "Ferreira", "Alves",
        "Pereira", "Lima", "Gomes", "Ribeiro", "Carvalho", "Araújo", "Almeida", "Lopes", "Soares", "Fernandes",
        "Vieira", "Barbosa", "Rocha", "Dias", "Nascimento", "Andrade", "Moreira", "Nunes", "Marques", "Machado",
        "Mendes", "Freitas", "Cardoso", "Ramos", "Gonçalves", "Santana", "Teixeira", "Magalhães", "Conceição",
        "Brandão", "Falcão", "Peçanha", "D'Ávila", "da Silva", "dos Santos", "de Assunção" };
    const std::string_view kDiretorias[] = { "Diretoria de Operações", "Diretoria Industrial",
        "Diretoria de Engenharia e Projetos", "Diretoria Administrativa e Financeira", "Diretoria de Logística",
        "Diretoria de Saúde, Segurança e Meio Ambiente" };
    const std::string_view kSecoes[] = { "Seção de Manutenção", "Seção de Produção", "Seção de Utilidades",
        "Seção de Almoxarifado", "Seção de Expedição", "Seção de Inspeção de Qualidade", "Seção de Caldeiraria",
        "Seção de Elétrica e Instrumentação" };
    const std::string_view kAreas[] = { "Área Fria", "Laminação", "Aciaria", "Pátio de Sucata", "Subestação", "Porto",
        "Escritório", "Oficina Central", "Alto-Forno", "Sinterização" };
    const std::string_view kTiposTrabalho[] = { "Prestação de Serviços", "Empreitada Global", "Manutenção Preventiva",
        "Obra Civil", "Serviço Temporário", "Consultoria Técnica", "Parada Programada" };
    const std::string_view kEscopoVerbo[] = { "Manutenção elétrica e instrumentação", "Montagem e desmontagem",
        "Inspeção termográfica e preditiva", "Limpeza industrial e remoção de resíduos",
        "Pintura anticorrosiva e tratamento de superfície", "Reforma estrutural e caldeiraria",
        "Operação de equipamentos de movimentação de carga", "Calibração e aferição" };
    // Each entry starts with its own space, because writeClearance joins the three scope parts
    // without adding any separator.
    const std::string_view kEscopoObjeto[] = { " dos painéis da subestação principal", " de andaimes tubulares",
        " das pontes rolantes da aciaria", " dos tanques e tubulações de utilidades",
        " das correias transportadoras do pátio", " dos instrumentos de medição da laminação",
        " das estruturas metálicas do galpão de expedição" };
    // Entries bring the leading comma and the final full stop that complete the scope sentence.
    const std::string_view kEscopoCondicao[] = { ", conforme NR-10 e procedimentos internos.",
        ", com emissão de relatório técnico ao término.", ", em regime de turno ininterrupto.",
        ", incluindo fornecimento de materiais e ferramental.", ", durante a parada geral de manutenção." };
    // The code is text, so its leading zero survives in the output, and it stays paired with its
    // job name.
    struct Cargo {
        std::string_view code;
        std::string_view name;
    };
    const Cargo kCargos[] = { { "0101", "Eletricista de Manutenção Industrial" }, { "0102", "Mecânico de Manutenção" },
        { "0115", "Técnico de Segurança do Trabalho" }, { "0123", "Soldador de Estruturas Metálicas" },
        { "0131", "Operador de Empilhadeira" }, { "0207", "Engenheiro de Produção Pleno" },
        { "0210", "Auxiliar de Serviços Gerais" }, { "0233", "Encarregado de Obras Civis" },
        { "0241", "Pintor Industrial" }, { "0256", "Montador de Andaimes" }, { "0260", "Caldeireiro" },
        { "0302", "Técnico em Automação" }, { "0310", "Inspetor de Qualidade Nível II" },
        { "0333", "Operador de Guindaste" } };
    // Appended directly to a job name, hence the leading space and hyphen.
    const std::string_view kCargoDetalhe[] = { " - atuação em áreas classificadas",
        " - trabalho em altura acima de 2 m", " - espaço confinado (NR-33)", " - atividades administrativas",
        " - supervisão de equipe própria" };
    const std::string_view kUfs[] = { "SP", "MG", "RJ", "ES", "BA", "PR", "RS", "SC", "GO", "PE", "CE", "PA" };
    const std::string_view kCategoriasCnh[] = { "A", "B", "AB", "C", "D", "E", "AC", "AD", "AE" };
    struct Company {
        std::string_view name;
        std::string_view group;
    };
    // The position in this list is the company's identity: companyCnpj and the supplier code are
    // computed from it. Moving an entry gives that company other numbers.
    const Company kCompanies[] = { { "Construtora São Jorge Ltda.", "Grupo São Jorge" },
        { "Metalúrgica Paraná S.A.", "Grupo Paraná Aço" },
        { "Engenharia Elétrica Araújo & Filhos Ltda.", "Grupo Araújo" },
        { "Montagens Industriais Conceição Ltda.", "Grupo Conceição" },
        { "Transportes Irmãos Gonçalves Ltda.", "Grupo Gonçalves Logística" },
        { "Segurança Patrimonial Vigilância Total Eireli", "Grupo Vigilância Total" },
        { "Limpeza e Conservação Ótima Ltda.", "Grupo Ótima Serviços" },
        { "Andaimes São Cristóvão Ltda.", "Grupo São Cristóvão" },
        { "Automação Ribeirão Preto Ltda.", "Grupo Ribeirão Automação" },
        { "Caldeiraria e Usinagem Peçanha Ltda.", "Grupo Peçanha" },
        { "Pinturas Técnicas Magalhães Ltda.", "Grupo Magalhães" },
        { "Inspeções e Ensaios Não Destrutivos Brandão S.A.", "Grupo Brandão" },
        { "Içamentos e Guindastes Falcão Ltda.", "Grupo Falcão" },
        { "Serviços Ambientais Água Limpa Ltda.", "Grupo Água Limpa" } };
    const std::string_view kUnitNames[] = { "Unidade São Paulo", "Unidade Belo Horizonte", "Unidade Vitória",
        "Unidade Ipatinga", "Unidade Volta Redonda", "Unidade Cubatão", "Unidade Ouro Branco", "Unidade Tubarão",
        "Unidade Juiz de Fora", "Unidade Ribeirão Preto", "Unidade São José dos Campos", "Unidade Maracanaú" };

    // Appends into the buffer without escaping: only for text built from the lists above and
    // digits, none of which holds a quote, backslash or control character.
    struct Text {
        // Refers to the same string that JsonOut appends to, so calls on the two can be mixed and
        // land in call order.
        std::string& s;
        void quote() { s.push_back('"'); }
        void add(std::string_view v) { s.append(v); }
        void add(char c) { s.push_back(c); }
        // Writes exactly width characters, padded with zeros on the left: 42 in width 5 gives
        // 00042. Higher digits are dropped, and width must not exceed the 24 bytes of buf.
        void digits(uint64_t value, int width)
        {
            char buf[24];
            for (int i = width - 1; i >= 0; --i) {
                buf[i] = static_cast<char>('0' + value % 10);
                value /= 10;
            }
            s.append(buf, static_cast<size_t>(width));
        }
        // Puts the comma before the name, so it cannot write the first member of an object. The
        // record writers write that one through JsonOut.
        void key(std::string_view k)
        {
            s.push_back(',');
            s.push_back('"');
            s.append(k);
            s.append("\":", 2);
        }
        void str(std::string_view k, std::string_view v)
        {
            key(k);
            quote();
            add(v);
            quote();
        }
        // The 12 bytes are the ten date characters and two quotes. writeIso adds no terminator, so
        // the closing quote can sit right behind the date.
        void isoDate(std::string_view k, int day)
        {
            key(k);
            char buf[12];
            buf[0] = '"';
            CivilDate::writeIso(buf + 1, day);
            buf[11] = '"';
            s.append(buf, 12);
        }
        // Eight digits and two quotes make the 10 bytes.
        void compactDate(std::string_view k, int day)
        {
            key(k);
            char buf[10];
            buf[0] = '"';
            CivilDate::writeCompact(buf + 1, day);
            buf[9] = '"';
            s.append(buf, 10);
        }
        // Both hour limits are included, so the defaults give 06:00:00 to 21:59:59. The three
        // draws are separate statements, which fixes their order and keeps the output repeatable.
        void time(std::string_view k, Rng& rng, int fromHour = 6, int toHour = 21)
        {
            key(k);
            quote();
            digits(static_cast<uint64_t>(rng.between(fromHour, toHour)), 2);
            add(':');
            digits(rng.below(60), 2);
            add(':');
            digits(rng.below(60), 2);
            quote();
        }
        // Writes only the quoted value, so the caller must write the key first. The surnames are
        // two independent draws and may be equal.
        void name(Rng& rng)
        {
            quote();
            add(pick(rng, kFirstNames));
            add(' ');
            add(pick(rng, kSurnames));
            add(' ');
            add(pick(rng, kSurnames));
            quote();
        }
    };

    // Mod-11 check digits as the Brazilian CPF and CNPJ use them.
    int cpfDigit(const int* d, int n)
    {
        // Weights run from n + 1 down to 2. For 111444777 the sum is 162, and 1620 % 11 gives 3 as
        // the first digit; with that 3 appended the sum is 204, and 2040 % 11 gives 5.
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += d[i] * (n + 1 - i);
        const int r = (sum * 10) % 11;
        return r == 10 ? 0 : r;
    }

    int cnpjDigit(const int* d, int n)
    {
        // One weight table serves both digits: with n = 12 it is read from index 1, with n = 13
        // from index 0. For 112223330001 the sum is 102, the remainder 3 and the digit 8; with the
        // 8 appended the sum is 120, the remainder 10 and the digit 1.
        static const int w[] = { 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2 };
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += d[i] * w[13 - n + i];
        const int r = sum % 11;
        return r < 2 ? 0 : 11 - r;
    }

    void writeCpf(Text& t, Rng& rng)
    {
        int d[11];
        for (int i = 0; i < 9; ++i)
            d[i] = static_cast<int>(rng.below(10));
        // The second check digit also covers the first, so d[9] must be set before this array is
        // used for d[10].
        d[9] = cpfDigit(d, 9);
        d[10] = cpfDigit(d, 10);
        // Eleven digits, two dots, a hyphen and two quotes fill the 16 bytes exactly.
        char out[16] = { '"' };
        int p = 1;
        for (int i = 0; i < 11; ++i) {
            if (i == 3 || i == 6)
                out[p++] = '.';
            if (i == 9)
                out[p++] = '-';
            out[p++] = static_cast<char>('0' + d[i]);
        }
        out[p++] = '"';
        t.s.append(out, static_cast<size_t>(p));
    }

    // Each company keeps one CNPJ; the base is its first eight digits.
    void companyCnpj(int company, int (&d)[14])
    {
        // Depends on the company index alone and not on the seed, so a company keeps its number
        // across differently seeded data sets.
        uint64_t h = mix(0xC0FFEEull + static_cast<uint64_t>(company));
        for (int i = 0; i < 8; ++i) {
            d[i] = static_cast<int>(h % 10);
            h /= 10;
        }
        // The four digits after the base are 0001 for all companies. They must be in place before
        // the check digits are computed, and d[12] before d[13].
        d[8] = 0;
        d[9] = 0;
        d[10] = 0;
        d[11] = 1;
        d[12] = cnpjDigit(d, 12);
        d[13] = cnpjDigit(d, 13);
    }

    void writeCnpjBase(Text& t, const int (&d)[14])
    {
        // Eight digits, two dots and two quotes fill the 12 bytes exactly.
        char out[12] = { '"' };
        int p = 1;
        for (int i = 0; i < 8; ++i) {
            if (i == 2 || i == 5)
                out[p++] = '.';
            out[p++] = static_cast<char>('0' + d[i]);
        }
        out[p++] = '"';
        t.s.append(out, static_cast<size_t>(p));
    }

    void writeCnpj(Text& t, const int (&d)[14])
    {
        // Fourteen digits, four separators and two quotes fill the 20 bytes exactly.
        char out[20] = { '"' };
        int p = 1;
        for (int i = 0; i < 14; ++i) {
            if (i == 2 || i == 5)
                out[p++] = '.';
            if (i == 8)
                out[p++] = '/';
            if (i == 12)
                out[p++] = '-';
            out[p++] = static_cast<char>('0' + d[i]);
        }
        out[p++] = '"';
        t.s.append(out, static_cast<size_t>(p));
    }

    // Writes the five members that describe one company. Any prefix other than titular selects the
    // sub keys, and company must be a valid index into kCompanies.
    void writeCompany(Text& t, std::string_view prefix, int company)
    {
        const Company& c = kCompanies[company];
        int d[14];
        companyCnpj(company, d);
        // fornecedor_<prefix>, razao_social_<prefix>, cnpj_<prefix>, cnpj_base_fornecedor_<prefix>,
        // nome_grupo_fornecedor_<prefix>: keys spelled out so the output stays literal.
        const bool titular = prefix == "titular";
        t.key(titular ? "fornecedor_titular" : "fornecedor_sub");
        t.quote();
        t.add('F');
        // Company 2 gives 10317 + 2 * 211 = 10739, written as F010739.
        t.digits(static_cast<uint64_t>(10317 + company * 211), 6);
        t.quote();
        t.str(titular ? "razao_social_titular" : "razao_social_sub", c.name);
        t.key(titular ? "cnpj_titular" : "cnpj_sub");
        writeCnpj(t, d);
        t.key(titular ? "cnpj_base_fornecedor_titular" : "cnpj_base_fornecedor_sub");
        writeCnpjBase(t, d);
        t.str(titular ? "nome_grupo_fornecedor_titular" : "nome_grupo_fornecedor_sub", c.group);
    }

    // Each record owns a block of kIdStride IDs above the base of its kind, which lets indexOf
    // compute the index without a search. The two ranges stay apart up to 100000 cancellations,
    // whose last possible ID is 699999.
    constexpr int64_t kClearanceIdBase = 700000;
    constexpr int64_t kCancellationIdBase = 400000;
    constexpr int kIdStride = 3;

} // namespace

SandboxData::SandboxData(const Options& options)
    : m_options(options)
{
    // Negative counts become 0, which yields empty lists. A span of at least one day keeps the
    // range for the day draw non-empty; a span of 1 puts all records on baseDay.
    m_options.units = std::max(0, m_options.units);
    m_options.clearances = std::max(0, m_options.clearances);
    m_options.cancellations = std::max(0, m_options.cancellations);
    m_options.spanDays = std::max(1, m_options.spanDays);

    constexpr int nameCount = static_cast<int>(std::size(kUnitNames));
    for (int k = 0; k < m_options.units; ++k) {
        m_unitIds.push_back(101 + k);
        std::string name(kUnitNames[k % nameCount]);
        // Once the names run out they repeat with a number: with 12 names, unit index 12 gets the
        // first name followed by 2.
        if (k >= nameCount)
            name += " " + std::to_string(k / nameCount + 1);
        m_unitNames.push_back(std::move(name));
    }

    // Slot 0 holds clearances and slot 1 cancellations. The accessors index the same arrays by
    // casting Kind to int, and the record writers pass 0 and 1 to Rng, so this order must not
    // change on its own.
    const int counts[2] = { m_options.clearances, m_options.cancellations };
    const int64_t bases[2] = { kClearanceIdBase, kCancellationIdBase };
    for (int kind = 0; kind < 2; ++kind) {
        const int n = counts[kind];
        m_ids[kind].resize(static_cast<size_t>(n));
        m_days[kind].resize(static_cast<size_t>(n));
        m_initialSent[kind].resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Gaps between IDs, so a made-up ID next to a real one is usually unknown.
            Rng idRng(m_options.seed, kind, i, kSaltId);
            // The draw picks one of the three IDs in the record's block: clearance 2 with a draw
            // of 1 gets 700000 + 6 + 1 = 700007. IDs therefore rise with the index and do not
            // repeat within a kind.
            m_ids[kind][static_cast<size_t>(i)] = bases[kind] + int64_t(i) * kIdStride + idRng.below(kIdStride);
            Rng dayRng(m_options.seed, kind, i, kSaltDay);
            // Days run from baseDay - spanDays + 1 up to and including baseDay.
            m_days[kind][static_cast<size_t>(i)] = m_options.baseDay
                - static_cast<int>(dayRng.below(static_cast<uint32_t>(m_options.spanDays)));
            Rng sentRng(m_options.seed, kind, i, kSaltSent);
            // About a quarter of the records start out as already sent.
            m_initialSent[kind][static_cast<size_t>(i)] = sentRng.chance(25) ? 1 : 0;
        }
        // The initial flags are kept beside the working copy, so resetSent can restore them
        // without drawing again.
        m_sent[kind] = m_initialSent[kind];
    }
}

// Appends to out without clearing it, and writes [] when there are no units. Names go through
// JsonOut and are escaped, unlike the text in the records.
void SandboxData::writeUnits(std::string& out) const
{
    JsonOut json(out);
    json.raw('[');
    for (size_t k = 0; k < m_unitIds.size(); ++k) {
        if (k)
            json.raw(',');
        json.raw('{');
        json.member("id_filial", m_unitIds[k], true);
        json.member("cod_empresa", static_cast<int64_t>(k % 2 + 1));
        json.member("nome_filial", m_unitNames[k]);
        json.raw('}');
    }
    json.raw(']');
}

int SandboxData::count(Kind kind) const { return static_cast<int>(m_ids[static_cast<int>(kind)].size()); }

// The index is used unchecked here and in day, sent and setSent. It must lie between 0 and
// count(kind) - 1, as the results of select and the non-negative results of indexOf do.
int64_t SandboxData::id(Kind kind, int index) const
{
    return m_ids[static_cast<int>(kind)][static_cast<size_t>(index)];
}

int SandboxData::day(Kind kind, int index) const { return m_days[static_cast<int>(kind)][static_cast<size_t>(index)]; }

bool SandboxData::sent(Kind kind, int index) const
{
    return m_sent[static_cast<int>(kind)][static_cast<size_t>(index)] != 0;
}

// Changes only the working copy, so the flag lasts until the next setSent for this record or until
// resetSent.
void SandboxData::setSent(Kind kind, int index, bool sent)
{
    m_sent[static_cast<int>(kind)][static_cast<size_t>(index)] = sent ? 1 : 0;
}

int SandboxData::indexOf(Kind kind, int64_t id) const
{
    const int64_t base = kind == Kind::Clearance ? kClearanceIdBase : kCancellationIdBase;
    // An ID far below the base would give a negative index further down, so it is turned away
    // first.
    if (id < base)
        return -1;
    // Finds the only block that could hold the ID, then compares with the ID really stored there.
    // If record 2 has 700007, then 700008 also leads to index 2 but does not match and gives -1.
    const int64_t index = (id - base) / kIdStride;
    // The range test comes first: it protects both the lookup and the cast to int from a huge ID.
    if (index >= count(kind) || this->id(kind, static_cast<int>(index)) != id)
        return -1;
    return static_cast<int>(index);
}

void SandboxData::resetSent()
{
    m_sent[0] = m_initialSent[0];
    m_sent[1] = m_initialSent[1];
}

// Returns matching indices in ascending order. Both day limits are included, and a fromDay later
// than toDay matches nothing. allRecords overrides the sent flag and the days alike.
std::vector<int> SandboxData::select(Kind kind, bool sent, int fromDay, int toDay, bool allRecords) const
{
    const int k = static_cast<int>(kind);
    const int n = count(kind);
    std::vector<int> out;
    // Reserves for the case where all records match, so the loop does not reallocate.
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (allRecords
            || ((m_sent[k][static_cast<size_t>(i)] != 0) == sent && m_days[k][static_cast<size_t>(i)] >= fromDay
                && m_days[k][static_cast<size_t>(i)] <= toDay))
            out.push_back(i);
    }
    return out;
}

void SandboxData::writeArray(Kind kind, const std::vector<int>& indices, std::string& out) const
{
    JsonOut json(out);
    json.raw('[');
    // Taken after the opening bracket, so the average below counts only records and their commas,
    // whatever out held before the call.
    const size_t start = out.size();
    // Size the buffer from the first few records so the whole answer is written without
    // moving a hundred megabytes around.
    const size_t sample = std::min<size_t>(indices.size(), 16);
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i)
            json.raw(',');
        writeRecord(kind, indices[i], json);
        // Runs once, after the sixteenth record, and only if more follow. If those took 32000
        // bytes, the average is 32000 / 16 + 1 = 2001; the reserve adds five percent and 64 bytes
        // for longer records. Should the estimate fall short, the string still grows by itself.
        if (i + 1 == sample && sample < indices.size()) {
            const size_t average = (out.size() - start) / sample + 1;
            out.reserve(out.size() + average * (indices.size() - sample) * 21 / 20 + 64);
        }
    }
    json.raw(']');
}

void SandboxData::writeRecord(Kind kind, int index, JsonOut& out) const
{
    if (kind == Kind::Clearance)
        writeClearance(index, out);
    else
        writeCancellation(index, out);
}

int64_t SandboxData::unitFor(uint64_t random) const
{
    // Avoids a modulo by zero when there are no units; 101 is the number the first unit would
    // have.
    if (m_unitIds.empty())
        return 101;
    return m_unitIds[random % m_unitIds.size()];
}

void SandboxData::writeClearance(int index, JsonOut& out) const
{
    // The order of the draws below decides the content. Adding, removing or moving one changes the
    // later fields of the record for the same seed.
    Rng rng(m_options.seed, 0, index, kSaltRecord);
    Text t { out.buffer() };
    // Taken from the stored days and not drawn here, so the release date in the text agrees with
    // the day that select filters on.
    const int day = this->day(Kind::Clearance, index);
    const int64_t unit = unitFor(rng.next());

    // The first member goes through raw because Text::key would put a comma after the brace.
    out.raw("{\"id_check_list\":");
    out.number(id(Kind::Clearance, index));
    t.key("id_cliente_velmor");
    out.number(5000 + rng.below(400));
    t.key("cod_empresa");
    out.number(unit % 2 + 1);
    t.key("cod_filial");
    out.number(unit);
    t.str("diretoria", pick(rng, kDiretorias));
    t.str("secao", pick(rng, kSecoes));
    t.str("area", pick(rng, kAreas));
    t.key("gestor");
    t.name(rng);
    t.str("contrato_tipo_trabalho", pick(rng, kTiposTrabalho));
    // The contract starts 30 to 700 days before the release, and its number carries the year of
    // that start, so the two fields agree.
    const int contractStart = day - rng.between(30, 700);
    int contractYear, m, d;
    CivilDate::toYmd(contractStart, contractYear, m, d);
    t.key("contrato");
    t.quote();
    t.add("CT-");
    t.digits(static_cast<uint64_t>(contractYear), 4);
    t.add('/');
    t.digits(rng.below(100000), 5);
    t.quote();
    t.key("escopo");
    t.quote();
    t.add(pick(rng, kEscopoVerbo));
    t.add(pick(rng, kEscopoObjeto));
    t.add(pick(rng, kEscopoCondicao));
    t.quote();
    t.isoDate("data_ini_contrato", contractStart);
    t.isoDate("data_liberacao", day);
    t.time("hora_liberacao", rng);
    t.isoDate("data_fim_contrato", day + rng.between(30, 900));
    t.str("alim_subsidiada", rng.chance(70) ? "SIM" : "NÃO");
    t.key("cod_funcionario");
    out.number(10000 + rng.below(890000));
    t.key("funcionario");
    t.name(rng);
    const Cargo& cargo = kCargos[rng.below(static_cast<uint32_t>(std::size(kCargos)))];
    t.str("cod_cargo", cargo.code);
    t.key("desc_cargo");
    t.quote();
    t.add(cargo.name);
    t.add(pick(rng, kCargoDetalhe));
    t.quote();
    t.key("cpf");
    writeCpf(t, rng);
    t.key("rg");
    t.quote();
    t.digits(rng.below(100), 2);
    t.add('.');
    t.digits(rng.below(1000), 3);
    t.add('.');
    t.digits(rng.below(1000), 3);
    t.add('-');
    // Eleven outcomes: 0 to 9 are written as digits and 10 as X.
    const uint32_t rgDigit = rng.below(11);
    t.add(rgDigit == 10 ? 'X' : static_cast<char>('0' + rgDigit));
    t.quote();
    t.str("uf_rg", pick(rng, kUfs));
    // Both branches write the same two keys, with empty strings when there is no passport, so the
    // set of members does not vary between records. The branch with a passport makes more draws,
    // which shifts the stream for the fields after it.
    if (rng.chance(15)) {
        t.key("passp_nr");
        t.quote();
        t.add(static_cast<char>('A' + rng.below(26)));
        t.add(static_cast<char>('A' + rng.below(26)));
        t.digits(rng.below(1000000), 6);
        t.quote();
        t.isoDate("data_val_passaporte", day + rng.between(60, 3000));
    } else {
        t.str("passp_nr", "");
        t.str("data_val_passaporte", "");
    }
    t.key("num_cnh");
    t.quote();
    // Eleven digits exceed what below can return in 32 bits, so the number is taken from the full
    // 64-bit draw.
    t.digits(rng.next() % 100000000000ull, 11);
    t.quote();
    t.str("categoria_cnh", pick(rng, kCategoriasCnh));
    t.str("uf_emissao_cnh", pick(rng, kUfs));
    t.isoDate("data_val_cnh", day + rng.between(100, 1800));
    // Years count as 365 days here, so the birth date lies 6570 to 22630 days before the release.
    t.isoDate("data_nascimento", day - rng.between(18 * 365, 62 * 365));
    t.isoDate("data_ini_check_list", day);
    t.isoDate("data_fim_check_list", day + rng.between(30, 365));
    // Inclusion comes 1 to 20 days before the release, and the change date falls between the two,
    // ends included. With inclusion 5 days earlier, the change is 0 to 5 days after it.
    const int included = day - rng.between(1, 20);
    t.isoDate("data_inclusao", included);
    t.time("hora_inclusao", rng);
    t.isoDate("data_alteracao", included + rng.between(0, day - included));
    t.time("hora_alteracao", rng);
    t.isoDate("data_val_aso", day + rng.between(30, 365));
    t.isoDate("data_val_integracao", day + rng.between(30, 365));
    constexpr uint32_t companies = static_cast<uint32_t>(std::size(kCompanies));
    const int titular = static_cast<int>(rng.below(companies));
    writeCompany(t, "titular", titular);
    if (rng.chance(40)) {
        // Steps 1 to companies - 1 places on from the main company and wraps around, so the
        // subcontractor is always a different one. With 14 companies and titular 13, a draw of 0
        // gives index 0 and a draw of 12 gives index 12.
        writeCompany(t, "sub",
            static_cast<int>((static_cast<uint32_t>(titular) + 1 + rng.below(companies - 1)) % companies));
    } else {
        // The same five keys that writeCompany writes for sub, left empty; a key added there is
        // needed here too.
        t.str("fornecedor_sub", "");
        t.str("razao_social_sub", "");
        t.str("cnpj_sub", "");
        t.str("cnpj_base_fornecedor_sub", "");
        t.str("nome_grupo_fornecedor_sub", "");
    }
    t.str("status", rng.chance(92) ? "ATIVO" : "BLOQUEADO");
    out.raw('}');
}

void SandboxData::writeCancellation(int index, JsonOut& out) const
{
    // Kind 1 separates this stream from that of the clearance with the same index.
    Rng rng(m_options.seed, 1, index, kSaltRecord);
    Text t { out.buffer() };
    const int day = this->day(Kind::Cancellation, index);
    const int64_t unit = unitFor(rng.next());
    // Drawn once and used twice, so a dismissal date is present exactly when the status is D.
    const bool dismissal = rng.chance(65);

    out.raw("{\"id_check_list\":");
    out.number(id(Kind::Cancellation, index));
    t.key("cod_empresa");
    out.number(unit % 2 + 1);
    t.key("cod_filial");
    out.number(unit);
    t.key("cod_funcionario");
    out.number(10000 + rng.below(890000));
    // Cancellation dates are written as eight digits without hyphens, unlike the dates of a
    // clearance.
    t.compactDate("data_cancelamento", day);
    t.time("hora_cancelamento", rng);
    if (dismissal)
        t.compactDate("dt_demissao", day - rng.between(0, 10));
    else
        t.str("dt_demissao", "");
    t.str("status", dismissal ? "D" : "I");
    t.key("contrato");
    t.quote();
    t.add("CT-");
    int y, m, d;
    // Only the year is used; m and d are there because toYmd fills all three.
    CivilDate::toYmd(day - rng.between(30, 700), y, m, d);
    t.digits(static_cast<uint64_t>(y), 4);
    t.add('/');
    t.digits(rng.below(100000), 5);
    t.quote();
    t.str("fornecedor", kCompanies[rng.below(static_cast<uint32_t>(std::size(kCompanies)))].name);
    out.raw('}');
}

} // namespace velmor
