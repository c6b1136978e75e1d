# npm ci of SOURCE's package.json and package-lock.json in DEST, for the
# browser tests: cmake -DNPM=... -DSOURCE=... -DDEST=... -DSTAMP=... -P
# A failure (no registry) leaves no STAMP, so that the next build tries
# again, and does not fail the build: the tests then say what is missing.
file(MAKE_DIRECTORY ${DEST})
file(COPY ${SOURCE}/package.json ${SOURCE}/package-lock.json DESTINATION ${DEST})
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --prefer-offline --loglevel=error
	WORKING_DIRECTORY ${DEST} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
	file(TOUCH ${STAMP})
else()
	message(WARNING "npm ci for the browser tests failed (they will skip): ${out}")
endif()
