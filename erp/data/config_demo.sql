-- Demo rows of the configuration database: users, the two demo companies and
-- who may open them, and the ERP's own report folders.
-- SYSDBA is the administrator; ANA opens every company; JUANPEREZ only
-- FERREALAMO. Passwords live in the server's security database, not here.
-- Encoding: UTF-8. Convert to Windows-1252 before sending to the server.

INSERT INTO USUARIOS (USUARIO_ID, NOMBRE, NOMBRE_COMPLETO, TIPO, ACCESO_EMPRESAS, ES_ADMINISTRADOR)
  VALUES (1, 'SYSDBA', 'Administrador del sistema', 'U', 'T', 'S');
INSERT INTO USUARIOS (USUARIO_ID, NOMBRE, NOMBRE_COMPLETO, TIPO, ACCESO_EMPRESAS, ES_ADMINISTRADOR)
  VALUES (2, 'ANA', 'Ana Beltrán Ochoa', 'U', 'T', 'N');
INSERT INTO USUARIOS (USUARIO_ID, NOMBRE, NOMBRE_COMPLETO, TIPO, ACCESO_EMPRESAS, ES_ADMINISTRADOR)
  VALUES (3, 'JUANPEREZ', 'Juan Pérez Núñez', 'U', 'L', 'N');
-- A group is not a user: it never signs in and has no companies.
INSERT INTO USUARIOS (USUARIO_ID, NOMBRE, NOMBRE_COMPLETO, TIPO, ACCESO_EMPRESAS, ES_ADMINISTRADOR)
  VALUES (4, 'ALMACENISTAS', 'Grupo de almacén', 'G', 'T', 'N');

INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE, RFC)
  VALUES (101, 'FERREALAMO', 'Ferretería El Álamo, S.A. de C.V.', 'FAL9803152K1');
INSERT INTO EMPRESAS (EMPRESA_ID, NOMBRE_CORTO, NOMBRE, RFC)
  VALUES (102, 'MATERIALESALAMO', 'Materiales y Acabados El Álamo, S.A. de C.V.', 'MAA0507114T3');

INSERT INTO EMPRESAS_USUARIOS (EMPRESA_ID, USUARIO_ID) VALUES (101, 3);

-- The ERP's own report folders (the program adds its own below "Ostrevia").
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (201, 'Inventarios', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (202, 'Formas', 201);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (203, 'Compras', 0);
INSERT INTO RB_FOLDER (FOLDER_ID, NAME, PARENT_ID) VALUES (204, 'Formas', 203);

ALTER SEQUENCE ID_CATALOGOS RESTART WITH 1000;

COMMIT;
