#pragma once

#include "records/ValueText.h"
#include "service/BlankText.h"

#include <QString>
#include <string_view>

namespace kv {

// Field name and key suffix of every captured field; the key is the suffix followed by ": ".
#define KV_CANCELAMENTO_FIELDS(X) \
    X(FC_Status, "status") \
    X(FC_Contrato, "contrato") \
    X(FC_Cod_Filial, "cod_filial") \
    X(FC_Fornecedor, "fornecedor") \
    X(FC_Cod_Empresa, "cod_empresa") \
    X(FC_Dt_Demissao, "dt_demissao") \
    X(FC_Id_Check_List, "id_check_list") \
    X(FC_Cod_Funcionario, "cod_funcionario") \
    X(FC_Data_Cancelamento, "data_cancelamento") \
    X(FC_Hora_Cancelamento, "hora_cancelamento")

#define KV_LIBERACAO_FIELDS(X) \
    X(FL_Rg, "rg") \
    X(FL_Cpf, "cpf") \
    X(FL_Area, "area") \
    X(FL_Secao, "secao") \
    X(FL_Uf_Rg, "uf_rg") \
    X(FL_Escopo, "escopo") \
    X(FL_Gestor, "gestor") \
    X(FL_Status, "status") \
    X(FL_Num_Cnh, "num_cnh") \
    X(FL_Cnpj_Sub, "cnpj_sub") \
    X(FL_Contrato, "contrato") \
    X(FL_Passp_Nr, "passp_nr") \
    X(FL_Cod_Cargo, "cod_cargo") \
    X(FL_Diretoria, "diretoria") \
    X(FL_Cod_Filial, "cod_filial") \
    X(FL_Desc_Cargo, "desc_cargo") \
    X(FL_Cod_Empresa, "cod_empresa") \
    X(FL_Funcionario, "funcionario") \
    X(FL_Cnpj_Titular, "cnpj_titular") \
    X(FL_Data_Val_Aso, "data_val_aso") \
    X(FL_Data_Val_Cnh, "data_val_cnh") \
    X(FL_Id_Check_List, "id_check_list") \
    X(FL_Categoria_Cnh, "categoria_cnh") \
    X(FL_Data_Inclusao, "data_inclusao") \
    X(FL_Hora_Inclusao, "hora_inclusao") \
    X(FL_Data_Alteracao, "data_alteracao") \
    X(FL_Data_Liberacao, "data_liberacao") \
    X(FL_Fornecedor_Sub, "fornecedor_sub") \
    X(FL_Hora_Alteracao, "hora_alteracao") \
    X(FL_Hora_Liberacao, "hora_liberacao") \
    X(FL_Uf_Emissao_Cnh, "uf_emissao_cnh") \
    X(FL_Alim_Subsidiada, "alim_subsidiada") \
    X(FL_Cod_Funcionario, "cod_funcionario") \
    X(FL_Data_Nascimento, "data_nascimento") \
    X(FL_Razao_Social_Sub, "razao_social_sub") \
    X(FL_Data_Fim_Contrato, "data_fim_contrato") \
    X(FL_Data_Ini_Contrato, "data_ini_contrato") \
    X(FL_Id_Cliente_Velmor, "id_cliente_velmor") \
    X(FL_Fornecedor_Titular, "fornecedor_titular") \
    X(FL_Data_Fim_Check_List, "data_fim_check_list") \
    X(FL_Data_Ini_Check_List, "data_ini_check_list") \
    X(FL_Data_Val_Integracao, "data_val_integracao") \
    X(FL_Data_Val_Passaporte, "data_val_passaporte") \
    X(FL_Razao_Social_Titular, "razao_social_titular") \
    X(FL_Contrato_Tipo_Trabalho, "contrato_tipo_trabalho") \
    X(FL_Cnpj_Base_Fornecedor_Sub, "cnpj_base_fornecedor_sub") \
    X(FL_Nome_Grupo_Fornecedor_Sub, "nome_grupo_fornecedor_sub") \
    X(FL_Cnpj_Base_Fornecedor_Titular, "cnpj_base_fornecedor_titular") \
    X(FL_Nome_Grupo_Fornecedor_Titular, "nome_grupo_fornecedor_titular")

// The record being walked: 10 cancellation and 49 clearance fields. A pair reaches a field
// only when its label (name + ": ") equals the field's key and the field is still blank.
struct CapturedFields {
#define KV_DECLARE_FIELD(member, key) QString member;
    KV_CANCELAMENTO_FIELDS(KV_DECLARE_FIELD)
    KV_LIBERACAO_FIELDS(KV_DECLARE_FIELD)
#undef KV_DECLARE_FIELD

    using Member = QString CapturedFields::*;

    void clear();

    // Field for a pair name ("status", UTF-8): the field whose key is the pair's label, the
    // name followed by ": ", matched without building the label. Empty names never match.
    static Member cancelamentoMemberForName(std::string_view name);
    static Member liberacaoMemberForName(std::string_view name);

    // Stores the value when the field is still blank, its text made only when it is stored.
    void offer(Member member, const JsonDocument& doc, JsonDocument::Index value)
    {
        if (member && isBlankText(this->*member))
            assignValueText(this->*member, doc, value);
    }
};

} // namespace kv
