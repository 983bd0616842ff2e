list(APPEND Q5_EXPORTS __q5assert)
