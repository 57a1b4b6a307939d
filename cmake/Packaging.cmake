# Debian packages: korvantide (the program, its desktop entry, icons and metainfo) and, on its
# own, korvantide-sandbox (the sandbox service). `scripts/package` builds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvantide)
set(CPACK_PACKAGE_VENDOR "${KV_APP_ORGANIZATION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Korvantide <suporte@${KV_APP_DOMAIN}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client sandbox)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Library dependencies come from the Debian packages of the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME korvantide)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
  "Cliente de mesa do serviço Velmor\nLista unidades, liberações e cancelamentos; mostra cada resposta como texto JSON, árvore e grade.")
# Loaded at run time, so no library dependency names them: Qt's own Portuguese texts.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "ca-certificates, fonts-dejavu-core")

set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME korvantide-sandbox)
set(CPACK_COMPONENT_SANDBOX_DESCRIPTION
  "Serviço Velmor de teste para o Korvantide\nUm serviço compatível com o Velmor, com registros determinísticos, para ensaios e treinamento.")

include(CPack)
cpack_add_component(client DISPLAY_NAME "Korvantide" REQUIRED)
cpack_add_component(sandbox DISPLAY_NAME "Serviço Velmor de teste" DISABLED)
