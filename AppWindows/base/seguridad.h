#pragma once

// What the per-user permission editor reads and writes, without windows: the program's menus,
// the modules of a menu with their options, the ERP's users, and a user's permission words.

#include "permisos.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

class Conexiones;

namespace seguridad {

using Palabras = std::array<quint32, NumModulos>; // index = module number; 0 unused

// A module whose word is stored: 1 to 133.
constexpr bool ModuloGuardado(qint64 modulo) { return modulo >= 1 && modulo < NumModulos; }

struct Menu {
    int clave = 0;
    QString titulo;
    int depende = 0;
};

// The menus the editor shows: every menu titled "Sistema", then every other menu (not key 19)
// that holds a module of this program ("INV"), each once. Read transaction.
QList<Menu> Menus(Conexiones& c);

struct Modulo {
    int tag = 0;
    QString titulo;       // without "&"
    QStringList opciones; // in ascending lugar; option i is bit i
};

// The modules of a menu in the order of their numbers compared as text ("10" before "2").
QList<Modulo> ModulosDeMenu(Conexiones& c, int clave);

// The `nombre` of every user of the configuration database with tipo "U", sorted.
QStringList Usuarios(Conexiones& c);

// A user name as the login spells it: upper case, without surrounding blanks.
QString ClaveUsuario(const QString& nombre);

// The stored words of a user for modules 1 to 133 (other rows ignored, missing ones 0).
Palabras LeePalabras(Conexiones& c, const QString& usuario);

// Writes the words of the modules in `modulos` (decimal text; those outside 1..133 skipped), one
// UPDATE OR INSERT each, in one company write transaction committed at the end; any failure rolls
// it back and propagates.
void GuardaPalabras(Conexiones& c, const QString& usuario, const Palabras& valor, const QStringList& modulos);

// The bits of a module's n options.
quint32 MascaraOpciones(int n);
// The height of a module's check group for n options (n >= 1).
int AlturaGrupo(int n);

} // namespace seguridad
