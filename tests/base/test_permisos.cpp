/*
 * Checks the shared table of access words, one per module, that CargaAccesos fills for a user, and
 * the company name with its default. Loading replaces what an earlier sign-in left, so a test
 * loads first and then asks PalabraAcceso, habilitados or AccionHabilitada. An ordinary user's
 * words come from stored rows, the administrator's do not.
 */
#include "support/permisos_prueba.h"

#include "base/permisos.h"

#include <gtest/gtest.h>

using namespace permisos_prueba;

namespace {

class PermisosTest : public PermisosPrueba {};

TEST_F(PermisosTest, AnOrdinaryUserGetsHisStoredWordsAndModuleZero) {
    const Usuario& ana = jefe;
    const Usuario& otro = cajero;
    permiso(ana.nombre, 132, 1);
    permiso(ana.nombre, 129, 6);
    // modules this program does not have
    permiso(ana.nombre, 200, 5);
    permiso(ana.nombre, -1, 7);
    permiso(ana.nombre, NumModulos, 3);
    permiso(otro.nombre, 90, 1);

    // signed in as himself, through the role
    Conexiones suya;
    conecta(suya, erp.empresa(Empresa), ana.nombre, ana.password);
    FijaAccesos(0xFFFFFFFF); // whatever an earlier sign-in left
    CargaAccesos(suya, ana.nombre);

    EXPECT_EQ(habilitados(), (QList<int>{0, 129, 132}));
    EXPECT_EQ(PalabraAcceso(132), 1u);
    EXPECT_EQ(PalabraAcceso(129), 6u);
    EXPECT_EQ(PalabraAcceso(90), 0u);
    EXPECT_EQ(PalabraAcceso(0), 1u);

    // a user without rows: "Acerca de" alone
    CargaAccesos(suya, QStringLiteral("NADIE"));
    EXPECT_EQ(habilitados(), (QList<int>{0}));
}

TEST_F(PermisosTest, TheAdministratorGetsOptionsOneToTwentyEverywhere) {
    // stored rows do not narrow the administrator
    permiso(QStringLiteral("SYSDBA"), 132, 0);
    CargaAccesos(c, NombreAdministrador());
    EXPECT_EQ(NombreAdministrador(), QStringLiteral("SYSDBA"));
    EXPECT_EQ(PalabraAcceso(0), 1u);
    // 0xFFFFF is the lowest twenty bits, one for each option from 1 to 20. Module 0 stays at 1
    // even for the administrator, so the loop starts at 1.
    for (int m = 1; m < NumModulos; ++m)
        ASSERT_EQ(PalabraAcceso(m), 0xFFFFFu) << m;
    // The list includes module 0, so its size equals NumModulos. The first index out of range is
    // NumModulos itself, and asking for it or for -1 answers no.
    EXPECT_EQ(habilitados().size(), NumModulos);
    EXPECT_FALSE(AccionHabilitada(NumModulos));
    EXPECT_FALSE(AccionHabilitada(-1));
}

TEST_F(PermisosTest, CompanyNameFallsBackToTheDefault) {
    EXPECT_EQ(NombreEmpresa(c), QStringLiteral("Ferretería El Álamo, S.A. de C.V."));
    // the default is kept enciphered, not as plain text in the program
    EXPECT_FALSE(QString::fromLatin1(EmpresaPredeterminadaCifrada).contains(QStringLiteral("Empresa")));

    const QString nombre =
        QStringLiteral("update registry set valor = %1 where nombre = 'Nombre' and padre_id = "
                       "(select elemento_id from registry where padre_id = 0 and nombre = "
                       "'DatosEmpresa')");
    // Empty, blank and null values count as no name, just like the deleted row further down.
    for (const char* valor : {"''", "'   '", "null"}) {
        bd->exec(nombre.arg(QLatin1String(valor)));
        EXPECT_EQ(NombreEmpresa(c), QStringLiteral("Mi Empresa")) << valor;
    }
    bd->exec(QStringLiteral("delete from registry where nombre = 'Nombre'"));
    EXPECT_EQ(NombreEmpresa(c), QStringLiteral("Mi Empresa"));
}

} // namespace
