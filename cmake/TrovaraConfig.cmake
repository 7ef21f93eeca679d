# Compile-time defaults for the information-file keys and remote peer addresses.
# Each can be overridden at run time by an environment variable of the same name.
set(TROVARA_DEFAULT_LUMORA_API_URL "https://api.lumora.example" CACHE STRING "Lumora REST interface")
set(TROVARA_DEFAULT_LUMORA_WEB_URL "https://www.lumora.example" CACHE STRING "Lumora public web site")
set(TROVARA_DEFAULT_GOOGLE_DRIVE_WEB_URL "https://drive.google.com" CACHE STRING "Google Drive public web host")
set(TROVARA_DEFAULT_LUMORA_MEDIA_DOMAIN "lumora.example" CACHE STRING "Domain of Lumora's lasting media addresses")
set(TROVARA_DEFAULT_GOOGLE_CONTENT_DOMAIN "googleusercontent.com" CACHE STRING "Domain of Google's user content")
set(TROVARA_DEFAULT_LUMORA_CANOPY_DOMAIN "canopy.lumora.example" CACHE STRING "Domain of the Canopy pages")
set(TROVARA_DEFAULT_RUNNER_PORTAL_URL "https://runner.trovara.example" CACHE STRING "Runner portal (admin interface, ingest, public search)")
set(TROVARA_DEFAULT_GOOGLE_ACCOUNTS_URL "https://accounts.google.com" CACHE STRING "Google's OAuth authorisation host")
set(TROVARA_DEFAULT_GOOGLE_OPENID_URL "https://openidconnect.googleapis.com" CACHE STRING "Google's OpenID Connect user-information host")
set(TROVARA_DEFAULT_GOOGLE_DRIVE_API_URL "https://www.googleapis.com" CACHE STRING "Google Drive interface host")
set(TROVARA_DEFAULT_GOOGLE_DRIVE_UPLOAD_URL "https://www.googleapis.com" CACHE STRING "Google Drive upload host")
set(TROVARA_DEFAULT_GOOGLE_DRIVE_OAUTH_CLIENT_ID "" CACHE STRING "OAuth client identifier of the installed application")
set(TROVARA_DEFAULT_GOOGLE_DRIVE_OAUTH_TOKEN_BROKER_URL "" CACHE STRING "Token broker address (https)")
set(TROVARA_DEFAULT_UPDATE_MANIFEST_URL "" CACHE STRING "Update manifest address")
set(TROVARA_DEFAULT_UPDATE_MANIFEST_DRIVE_FILE_ID "" CACHE STRING "Update manifest Drive file id")

configure_file(${CMAKE_SOURCE_DIR}/cmake/trovara_config.h.in
               ${CMAKE_BINARY_DIR}/generated/trovara_config.h @ONLY)
