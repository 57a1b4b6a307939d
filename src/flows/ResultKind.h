#pragma once

namespace kv {

// What kind of answer the result captions name.
enum class ResultKind { None, Login, Unidades, Liberacoes, Cancelamentos, Logout };

} // namespace kv
