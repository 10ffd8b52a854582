# The DOS folder's first contents for the page: the demo pack's data files
# (not its native programs: the page's one module stands for those), and
# files.json naming them, which page.js reads.
file(GLOB names RELATIVE ${FROM} ${FROM}/*.ANS ${FROM}/*.MOD ${FROM}/*.ZIP ${FROM}/*.MAP)
file(MAKE_DIRECTORY ${TO})
set(json "")
foreach(name ${names})
  file(COPY ${FROM}/${name} DESTINATION ${TO})
  if(json)
    string(APPEND json ",")
  endif()
  string(APPEND json "\"${name}\"")
endforeach()
file(WRITE ${TO}/files.json "[${json}]\n")
