#pragma once

// The program's module numbers and the options of their permission words, by name. A module's
// number is the tag of its ribbon action, the number its window opens by and the index of its
// word in Accesos (permisos.h); option n of a module is bit n-1 of its word. Options are named as
// the permission editor shows them.

#include <QtGlobal>

namespace modulo {
constexpr int Permisos = 2;           // the per-user permission editor
constexpr int ListaArticulos = 9;     // the article picker
constexpr int Configuracion = 10;
constexpr int Etiquetas = 90;
constexpr int AccesoListaArticulos = 130; // the word the article picker (ListaArticulos) takes
constexpr int SubirColectora = 128;
constexpr int Compras = 129;
constexpr int Movimientos = 131;
constexpr int Inventarios = 132;
constexpr int ReporteDiferencias = 133;
} // namespace modulo

namespace acceso {
// The bit of option n of a permission word.
constexpr quint32 Opcion(int n) {
    return quint32(1) << (n - 1);
}
} // namespace acceso

// Options of the purchase module (modulo::Compras).
namespace acceso::compras {
constexpr quint32 ConsultaCompra = Opcion(2);
constexpr quint32 NuevaCompra = Opcion(3);
constexpr quint32 ModificarCompra = Opcion(4);
constexpr quint32 CancelarCompra = Opcion(5);
constexpr quint32 ImprimirCompra = Opcion(6);
constexpr quint32 ConsultarOrden = Opcion(7);
constexpr quint32 NuevaOrden = Opcion(8);
constexpr quint32 ModificarOrden = Opcion(9);
constexpr quint32 CancelarOrden = Opcion(10);
constexpr quint32 ImprimirOrden = Opcion(11);
constexpr quint32 ConsultaRecepcion = Opcion(12);
constexpr quint32 NuevaRecepcion = Opcion(13);
constexpr quint32 ModificarRecepcion = Opcion(14);
constexpr quint32 CancelarRecepcion = Opcion(15);
constexpr quint32 ImprimirRecepcion = Opcion(16);
constexpr quint32 ElaborarCompra = Opcion(17);
constexpr quint32 ElaborarRecepcion = Opcion(18);
constexpr quint32 ImportarXml = Opcion(19);
constexpr quint32 ExportarXml = Opcion(20);
constexpr quint32 EliminarXml = Opcion(21);
constexpr quint32 ConsultarArticulos = Opcion(22);
} // namespace acceso::compras

// Options of the permission editor (modulo::Permisos).
namespace acceso::permisos {
constexpr quint32 ModificarPermisos = Opcion(2);
} // namespace acceso::permisos

// Options of the configuration (modulo::Configuracion).
namespace acceso::configuracion {
constexpr quint32 Modificar = Opcion(2);
} // namespace acceso::configuracion

// Options of the collector upload (modulo::SubirColectora).
namespace acceso::colectora {
constexpr quint32 GenerarArchivo = Opcion(2);
constexpr quint32 SubirColectora = Opcion(3);
} // namespace acceso::colectora

// Options the count and movement modules share, at the same places.
namespace acceso::documentos {
constexpr quint32 Consulta = Opcion(2);
constexpr quint32 Nuevo = Opcion(3);
constexpr quint32 Modificar = Opcion(4);
constexpr quint32 Cancelar = Opcion(5);
constexpr quint32 Imprimir = Opcion(6);
constexpr quint32 ConsultarArticulos = Opcion(7);
constexpr quint32 CambiarFecha = Opcion(8);
} // namespace acceso::documentos

// Options of the count list and editor (modulo::Inventarios).
namespace acceso::inventarios {
using namespace acceso::documentos;
constexpr quint32 EnviarInventario = Opcion(9);
constexpr quint32 AgregarNoContados = Opcion(10);
} // namespace acceso::inventarios

// Options of the movement list and editor (modulo::Movimientos).
namespace acceso {
namespace movimientos = documentos;
} // namespace acceso

// Options of the differences report (modulo::ReporteDiferencias).
namespace acceso::diferencias {
constexpr quint32 Exportar = Opcion(2);
constexpr quint32 Imprimir = Opcion(3);
} // namespace acceso::diferencias

// Options of the label window (modulo::Etiquetas) as the window tests them. The permission
// editor's texts from option 3 on read otherwise ("Exportar a hoja de cálculo", "Imprimir",
// "Agregar artículos no registrados", no option 6); the window opens "Imprimir" on either
// option 4 or 5.
namespace acceso::etiquetas {
constexpr quint32 AgregarArticulos = Opcion(2);       // "&Clave:", "Buscar", "Artículos"
constexpr quint32 Colectora = Opcion(3);
constexpr quint32 Imprimir = Opcion(4);               // the editor's "Imprimir"
constexpr quint32 ImprimirEtiquetas = Opcion(5);
constexpr quint32 ArticulosNoRegistrados = Opcion(6); // the box "Artículos no registrados."
} // namespace acceso::etiquetas
