# The Debian package: `cpack -G DEB` in a build folder gives kolvane_<version>_<arch>.deb with
# everything `cmake --install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${KOLVANE_VENDOR})
set(CPACK_PACKAGE_CONTACT "${KOLVANE_VENDOR} <kolvane@thessary.studio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer pairing GTA San Andreas DFF models with TXD dictionaries")
# Lines of the long description stay within 80 columns (Debian's policy).
set(CPACK_PACKAGE_DESCRIPTION
    "Kolvane opens a game client's cache folder of RenderWare DFF models and
TXD texture dictionaries under hashed names, or an IMG archive, ranks the
dictionaries for each model by the texture names they share and shows the
model textured in a 3D view. kolvane-cli prints models, dictionaries and
rankings as JSON Lines and exports the pairs of a whole folder;
kolvane-thumbnailer draws its thumbnails.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KOLVANE_HOMEPAGE})
# Libraries come from dpkg-shlibdeps. Qt loads its platform plugins at run time, which no
# library scan sees, and the 3D view needs an OpenGL driver.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, shared-mime-info")

include(CPack)
