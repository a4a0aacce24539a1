#pragma once

#include <QString>
#include <QtGlobal>
#include <array>

class Conexiones;

// Permission words of the signed-in user: one per module number 0..133; bit n-1 of a
// module's word is option n of that module.
constexpr int NumModulos = 134;
extern std::array<quint32, NumModulos> Accesos;

// The signed-in user, upper case.
extern QString GlobalClavePers;

// What the administrator gets for every module: options 1 to 20.
constexpr quint32 AccesoAdministrador = 0xFFFFF;

// The company name shown when the company has none, as the program keeps it.
extern const char* const EmpresaPredeterminadaCifrada;
QString EmpresaPredeterminada();

bool EsAdministrador(const QString& usuario);

// Every word := valor.
void FijaAccesos(quint32 valor);

// The words of a signed-in user: the administrator gets AccesoAdministrador for every
// module, anyone else the rows of kvo_permisos stored for him (modules outside 0..133 are
// ignored, modules without a row stay 0). Then module 0 ("Acerca de") is always open.
// Reads through the company read transaction; database errors propagate.
void CargaAccesos(Conexiones& c, const QString& usuario);

// The word of a module; 0 outside 0..133.
quint32 PalabraAcceso(int modulo);

// Whether a ribbon action of this module is enabled for the signed-in user.
bool AccionHabilitada(int modulo);

// The company's display name from its registry ("DatosEmpresa" / "Nombre"), or the
// default name when it has none. Database errors propagate.
QString NombreEmpresa(Conexiones& c);
