#pragma once

// What the purchase store's files share and nobody else uses: the outcomes they build, the error
// table of a failed save, and the store's savepoint inside its caller's transaction.

#include "purchasing/cmp_documentos.h"

#include "fb/statement.h"

#include <exception>

namespace fb {
class Database;
}

namespace cmpdoc {

extern const QString TituloError;

ResultadoCompra resultado(const QString& texto, const QString& titulo, int flags,
                          ResultadoCompra::Foco foco = ResultadoCompra::Foco::Ninguno);
ResultadoCompra aviso(const QString& texto);
ResultadoCompra bien();
// The error table of a failed save.
ResultadoCompra falloGuardar(const std::exception& e, const QString& folioProv);
fb::ParamValue textoONulo(const QString& t);

// The store's own savepoint inside the caller's transaction: undone unless released.
class Punto {
public:
    Punto(fb::Database& db, fb::Transaction& tr);
    ~Punto();
    Punto(const Punto&) = delete;
    Punto& operator=(const Punto&) = delete;
    void libera();

private:
    void ejecuta(const QString& sql);
    fb::Database& m_db;
    fb::Transaction& m_tr;
    bool m_hecho = false;
};

} // namespace cmpdoc
